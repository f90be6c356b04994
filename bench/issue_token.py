# `issue_token.py DB EMAIL TOKEN`: gives the account of EMAIL, in the service's
# database DB, the access token TOKEN and the refresh token TOKEN-refresh, both
# of the client "bench", for an hour.
import hashlib, sqlite3, sys, time

db = sqlite3.connect(sys.argv[1])
now = int(time.time())
account = db.execute("SELECT id FROM accounts WHERE email = ?", (sys.argv[2],)).fetchone()[0]
token = sys.argv[3]
digest = lambda text: hashlib.sha256(text.encode()).hexdigest()
db.execute("INSERT OR IGNORE INTO oauth_clients (client_id, redirect_uris, created_at) VALUES ('bench', '[]', ?)", (now,))
db.execute("INSERT INTO access_tokens (token_hash, client_id, account_id, scope, expires_at) VALUES (?, 'bench', ?, 'offline_access', ?)",
           (digest(token), account, now + 3600))
db.execute("INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at) VALUES (?, 'bench', ?, ?)",
           (digest(token + "-refresh"), account, now + 3600))
db.commit()
