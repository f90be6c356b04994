#!/usr/bin/env python3
"""Writes to a live `mcp serve` at a steady rate, each answer's status kept.

  busy_writes.py steady BASE RATE SECONDS OUT TOKEN NAME ACCESS
      refreshes (a chain from TOKEN, client "bench"), client registrations,
      MCP initializes with the access token ACCESS and sign-ups in turn
      (STEADY_KINDS), RATE a second for SECONDS or until a file OUT.stop is
      there, each sent on its own thread at its moment; one line "KIND
      STATUS SECONDS" each in OUT.
  busy_writes.py storm BASE COPIES RATE SECONDS TOKEN NAME
      COPIES refreshes with the one refresh token TOKEN at once, a second
      into sign-ups made RATE a second for SECONDS; one line "KIND STATUS"
      each on stdout.
"""
import os
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request


def post(url, fields):
    data = urllib.parse.urlencode(fields).encode()
    request = urllib.request.Request(url, data=data, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=120) as reply:
            return reply.status, reply.read().decode(errors="replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(errors="replace")
    except Exception as e:  # a cut connection is an answer too
        return f"error:{type(e).__name__}", ""


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


urllib.request.install_opener(urllib.request.build_opener(NoRedirect))


def sign_up(base, email):
    """The status, "503-hashing" for the hashing lane's own refusal (too many at once)."""
    status, body = post(base + "/signup", {"email": email, "password": "bench-password-1",
                                           "password_confirm": "bench-password-1"})
    return "503-hashing" if status == 503 and "sign-ins at once" in body else status


class Chain:
    """A refresh chain: each refresh uses the token the last one gave."""

    def __init__(self, token):
        self.token = token
        self.lock = threading.Lock()

    def refresh(self, base):
        with self.lock:
            token = self.token
        status, body = post(base + "/token", {"grant_type": "refresh_token", "client_id": "bench",
                                              "refresh_token": token})
        if status == 200:
            import json
            with self.lock:
                self.token = json.loads(body)["refresh_token"]
        return status


def register(base):
    request = urllib.request.Request(base + "/register", method="POST",
                                     data=b'{"redirect_uris":["http://127.0.0.1:7/cb"]}',
                                     headers={"Content-Type": "application/json"})
    return send(request)


def mcp_call(base, token):
    """An initialize on /mcp: the bearer check reads the database."""
    body = (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",'
            b'"capabilities":{},"clientInfo":{"name":"busy-writes","version":"1"}}}')
    request = urllib.request.Request(base + "/mcp", method="POST", data=body, headers={
        "Content-Type": "application/json", "Accept": "application/json, text/event-stream",
        "Authorization": "Bearer " + token})
    return send(request)


def send(request):
    try:
        with urllib.request.urlopen(request, timeout=120) as reply:
            reply.read()
            return reply.status
    except urllib.error.HTTPError as e:
        return e.code
    except Exception as e:
        return f"error:{type(e).__name__}"


def paced(rate, seconds, work, before):
    """work(i) each on a thread of its own at its moment, rate a second for
    seconds, before(seconds elapsed) called ahead of each and ending them
    when it says so; the threads started."""
    threads, began = [], time.monotonic()
    for i in range(int(rate * seconds)):
        if before(time.monotonic() - began):
            break
        delay = began + i / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        t = threading.Thread(target=work, args=(i,))
        t.start()
        threads.append(t)
    return threads


# The steady mix, a kind a request in turn: a sixth of them sign-ups, as
# password hashing has a bound of its own (past it 503-hashing).
STEADY_KINDS = ["refresh", "register", "mcp", "refresh", "register", "signup"]


def steady(base, rate, seconds, out, token, name, access_token):
    chain, lines, lock = Chain(token), [], threading.Lock()

    def one(i):
        start = time.monotonic()
        kind = STEADY_KINDS[i % len(STEADY_KINDS)]
        if kind == "refresh":
            status = chain.refresh(base)
        elif kind == "register":
            status = register(base)
        elif kind == "mcp":
            status = mcp_call(base, access_token)
        else:
            status = sign_up(base, f"{name}-{i}@example.com")
        with lock:
            lines.append(f"{kind} {status} {time.monotonic() - start:.3f}")

    threads = paced(rate, seconds, one, lambda _: os.path.exists(out + ".stop"))
    for t in threads:
        t.join()
    with open(out, "a") as f:
        f.write("\n".join(lines) + "\n")


def storm(base, copies, signup_rate, seconds, token, name):
    """The refreshes all at once, a second into sign-ups made at their rate."""
    results, lock, gate = [], threading.Lock(), threading.Barrier(copies + 1)

    def keep(line):
        with lock:
            results.append(line)

    def refresh():
        gate.wait()
        keep(f"refresh {post(base + '/token', {'grant_type': 'refresh_token', 'client_id': 'bench', 'refresh_token': token})[0]}")

    def signup(i):
        keep(f"signup {sign_up(base, f'{name}-{i}@example.com')}")

    refreshes = [threading.Thread(target=refresh) for _ in range(copies)]
    for t in refreshes:
        t.start()
    released = False

    def release(elapsed):
        nonlocal released
        if not released and elapsed >= 1:
            gate.wait()
            released = True
        return False

    threads = refreshes + paced(signup_rate, seconds, signup, release)
    if not released:
        gate.wait()
    for t in threads:
        t.join()
    print("\n".join(results))


if __name__ == "__main__":
    mode, base = sys.argv[1], sys.argv[2]
    if mode == "steady":
        steady(base, float(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8])
    else:
        storm(base, int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), sys.argv[6], sys.argv[7])
