// The YouTrack stand-in behind the bench's nginx: answers /api/users/me, and
// /api/issues/ID with that issue, after the delay last set by GET /delay?ms=N
// (none at first), and 404 elsewhere. GET /journal lists the requests it was
// sent, each with when it arrived and how it ended: "answered", "dropped"
// (its connection closed before the answer) or still open (null), times in
// seconds since the epoch.
const http = require('http');
const port = Number(process.argv[2]);
const me = JSON.stringify({ id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' });
const issue = (id) => JSON.stringify({ id: '2-1', idReadable: id, summary: 'bench', $type: 'Issue' });
const now = () => Date.now() / 1000;
let delay = 0;
const journal = [];
http.createServer((req, res) => {
  req.resume();
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/delay') { delay = Number(url.searchParams.get('ms')); res.end(); return; }
  if (url.pathname === '/journal') { res.end(JSON.stringify(journal)); return; }
  const issueId = url.pathname.match(/^\/api\/issues\/([^/]+)$/)?.[1];
  if (url.pathname !== '/api/users/me' && !issueId) { res.writeHead(404); res.end(); return; }
  const entry = { path: url.pathname, arrived: now(), ended: null, at: null };
  journal.push(entry);
  const timer = setTimeout(() => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(issueId ? issue(decodeURIComponent(issueId)) : me);
  }, delay);
  res.on('finish', () => { entry.ended = 'answered'; entry.at = now(); });
  res.on('close', () => {
    clearTimeout(timer);
    if (!entry.ended) { entry.ended = 'dropped'; entry.at = now(); }
  });
}).listen(port, '127.0.0.1');
