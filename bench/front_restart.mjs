// One MCP client of the official SDK behind the nginx example at URL, over
// HTTP/2 (HTTP/1.1 when PROTOCOL=http1.1), signed in with an OAuth provider that drops its tokens on
// invalid_grant as mcp-remote's does and keeps what discovery found (so that
// a refresh goes straight to /token), makes WORKERS (8) get_issue calls at a
// time, those of half a second held 15 s at YouTrack, while the bench restarts the
// service: it writes DIR/ready once the calls run, and the bench answers with
// DIR/stopping (SIGTERM sent), DIR/exited and DIR/back (started again, 2 s
// after the exit). Meanwhile the client's requests and probes of each kind of
// location are recorded, and the client refreshes as the SDK does after a
// 401. A call whose session the restart forgot is answered 404, and the
// client starts a new session, as an agent does. Prints the figures; exits 1
// when an answer in between was HTML or not one a client may retry, the
// client dropped its tokens or was sent to sign in again, or it made no call
// after the restart.
//   node front_restart.mjs URL DB YOUTRACK_URL SERVICE_PORT DIR   (NODE_EXTRA_CA_CERTS naming the proxy's CA)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Client } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { auth } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/auth.js';
import { DroppingOAuthProvider } from '../tests/node/support/oauth.js';
import { http2Fetch, signInThroughFront } from './front_client.mjs';

const [base, database, youtrack, servicePort, dir] = process.argv.slice(2);
const workers = Number(process.env.WORKERS || 8);
const http11 = process.env.PROTOCOL === 'http1.1';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const line = (label, value) => console.log(`  ${`${label}:`.padEnd(50)}${value}`);
const signalled = (name) => fs.existsSync(path.join(dir, name));
const signalTime = (name) => fs.statSync(path.join(dir, name)).mtimeMs;
async function until(name, limitMs) {
  for (const end = Date.now() + limitMs; !signalled(name);) {
    if (Date.now() > end) throw new Error(`the bench wrote no ${name} in ${limitMs / 1000} s`);
    await sleep(20);
  }
}
const tally = (items) => Object.entries(items.reduce((n, k) => ({ ...n, [k]: (n[k] ?? 0) + 1 }), {}))
  .map(([k, n]) => `${n} × ${k}`).join(', ') || 'none';

class CachingProvider extends DroppingOAuthProvider {
  discoveryState() { return this.saved.discovery; }
  saveDiscoveryState(state) { this.saved.discovery = state; }
}

// Every answer through the front: when, what, its status, type, Retry-After and
// whether its body was an HTML page.
const answers = [];
function recorder(wire, source) {
  return async (input, init = {}) => {
    const url = new URL(input instanceof Request ? input.url : input);
    const at = Date.now();
    const record = { at, source, method: init.method ?? 'GET', path: url.pathname, status: 'no answer' };
    answers.push(record);
    try {
      const res = await wire(input, init);
      Object.assign(record, { status: res.status, type: (res.headers.get('content-type') ?? '').split(';')[0],
                              retryAfter: res.headers.get('retry-after'), took: Date.now() - at });
      if (res.status >= 300) record.html = /<html/i.test(await res.clone().text());
      return res;
    } catch (e) {
      record.error = e.code ?? e.message;
      throw e;
    }
  };
}

// How a failed call ended, in a few words.
function reason(e) {
  if (e?.code === 404) return 'session forgotten by the restart (404)';
  // The SDK's race at an expired token: a call whose 401 comes back after
  // another call's refresh is failed, the tokens kept.
  if (e?.code === 401) return 'HTTP 401 after the refresh of another call';
  if (typeof e?.code === 'number' && e.code >= 400 && e.code < 600) return `HTTP ${e.code}`;
  if (/stopped before the call ended/.test(e?.message ?? '')) return 'cut by the drain (-32603, server stopped)';
  return (e?.message ?? String(e)).slice(0, 120);
}

async function signIn(recording) {
  const provider = new CachingProvider();
  await signInThroughFront(base, youtrack, 'restart@example.com', provider, recording);
  return provider;
}

// The client's session, started again (once for all callers) when the restart forgot it.
function sessions(provider, recording) {
  const mcpUrl = new URL('/mcp', base);
  let current = null;
  let opening = null;
  let opened = 0;
  const forgotten = [];
  const open = async () => {
    const client = new Client({ name: 'bench', version: '1' });
    client.onerror = () => {};  // the event stream's reconnections, recorded by the fetch
    await client.connect(new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider, fetch: recording }));
    ++opened;
    return client;
  };
  return {
    async client() {
      while (!current) {
        opening ??= open().then((c) => { current = c; }).finally(() => { opening = null; });
        await opening.catch(() => sleep(1000));
      }
      return current;
    },
    // Closed only at the end: its other calls in flight get their own answers.
    forget(client) { if (current === client) { current = null; forgotten.push(client); } },
    get opened() { return opened; },
    close() { return Promise.allSettled([current, ...forgotten].map((c) => c?.close())); },
  };
}

// The probes of each kind of location, one round every 200 ms while `going()`:
// a call without a session, a refresh with an unknown token, a metadata
// document, a page; and whether the service itself takes a connection.
async function probe(wire, going) {
  const call = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  const direct = [];
  while (going()) {
    const sent = [
      wire(`${base}/mcp`, { method: 'POST', body: call,
        headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream' } }),
      wire(`${base}/token`, { method: 'POST', body: 'grant_type=refresh_token&refresh_token=unknown&client_id=unknown',
        headers: { 'content-type': 'application/x-www-form-urlencoded' } }),
      wire(`${base}/.well-known/oauth-authorization-server`),
      wire(`${base}/login`),
    ];
    const at = Date.now();
    try {
      direct.push({ at, answer: (await fetch(`http://127.0.0.1:${servicePort}/healthz`)).status, took: Date.now() - at });
    } catch (e) {
      direct.push({ at, answer: e.cause?.code ?? e.message, took: Date.now() - at });
    }
    await Promise.allSettled(sent);
    await sleep(200);
  }
  return direct;
}

// WORKERS callers until `going()` ends; each failed call waits the second the
// front's Retry-After asks.
async function callers(session, going, calls) {
  const one = async (n) => {
    for (let i = 0; going(); ++i) {
      const client = await session.client();
      const at = Date.now();
      try {
        const reply = await client.callTool({ name: 'get_issue', arguments: { issue_id: `BENCH-${n}-${i}` } });
        calls.push({ at, end: Date.now(), outcome: reply.isError ? `tool error: ${reply.content[0].text}` : 'answered' });
      } catch (e) {
        calls.push({ at, end: Date.now(), outcome: reason(e) });
        if (e?.code === 404) session.forget(client);
        else await sleep(1000);
      }
    }
  };
  await Promise.all(Array.from({ length: workers }, (_, n) => one(n)));
}

function report(calls, direct, times, refreshInWindow, provider, redirects, session) {
  const { stopping, exited, back } = times;
  const window = (r) => r.at >= stopping && r.at < back;
  console.log(`the SDK client through the nginx example over ${http11 ? 'HTTP/1.1' : 'HTTP/2'}, ${workers} calls at a time, ` +
              'and the service restarted under it (SIGTERM, then started 2 s after its exit)');
  line('SIGTERM to exit (the drain)', `${((exited - stopping) / 1000).toFixed(1)} s`);
  line('SIGTERM to answering again', `${((back - stopping) / 1000).toFixed(1)} s`);
  const phase = (r) => (r.at < stopping ? 'before' : r.at < back ? 'in between' : 'after');
  for (const when of ['before', 'in between', 'after'])
    line(`calls begun ${when}`, tally(calls.filter((c) => phase(c) === when).map((c) => c.outcome)));
  const between = answers.filter(window);
  const kind = (r) => `${r.status}${r.type ? ` ${r.type}` : ''}${r.retryAfter ? ` Retry-After ${r.retryAfter}` : ''}` +
                      `${r.html ? ' HTML' : ''}${r.error ? ` (${r.error})` : ''}`;
  for (const source of ['client', 'probe']) {
    const paths = [...new Set(between.filter((r) => r.source === source).map((r) => `${r.method} ${r.path}`))].sort();
    for (const p of paths)
      line(`  in between, ${source} ${p}`, tally(between.filter((r) => r.source === source && `${r.method} ${r.path}` === p).map(kind)));
  }
  const during = direct.filter((d) => d.at >= stopping && d.at < exited);
  line('the service itself, during its drain', tally(during.map((d) => `${d.answer}`)) +
       (during.length ? ` (at most ${Math.max(...during.map((d) => d.took))} ms each)` : ''));
  line('a refresh as the SDK makes it, in between', refreshInWindow);
  const after = answers.filter((r) => r.at >= back && r.path === '/token' && r.source === 'client');
  line('client refreshes after the restart', tally(after.map((r) => r.status)));
  line('sessions the client opened', session.opened);
  line('tokens dropped by the client', provider.dropped.length ? `${provider.dropped.length} times` : 'never');
  line('sent to sign in again', redirects.length ? `${redirects.length} times` : 'never');
  const html = answers.filter((r) => r.html);
  line('HTML answers, all the run', html.length);
  // In between, an answer is the service's own (a call it finished or cut) or one to come back.
  const unretried = between.filter((r) => r.status === 'no answer' ||
                                          (r.status >= 500 && !(r.status === 503 && r.retryAfter)));
  line('in between, none or 5xx but 503 with Retry-After', unretried.length);
  const answeredAfter = calls.filter((c) => c.at >= back && c.outcome === 'answered').length;
  return html.length === 0 && unretried.length === 0 && !provider.dropped.length && !redirects.length &&
         answeredAfter > 0 && refreshInWindow.startsWith('failed');
}

async function main() {
  const wire = http11 ? Object.assign((input, init) => fetch(input, init), { close() {} }) : http2Fetch();
  const recording = recorder(wire, 'client');
  const probing = recorder(wire, 'probe');
  const provider = await signIn(recording);
  const redirects = [];
  provider.redirectToAuthorization = (url) => redirects.push(url);
  const session = sessions(provider, recording);
  await session.client();

  const calls = [];
  let ending = Infinity;
  const going = () => Date.now() < ending;
  const running = callers(session, going, calls);
  await sleep(2000);
  // Two calls that YouTrack holds past the drain's 10 s, then the quick ones again.
  await fetch(`${youtrack}/delay?ms=15000`);
  const held = (await session.client()).callTool({ name: 'get_issue', arguments: { issue_id: 'BENCH-held' } })
    .then(() => 'answered', reason);
  const held2 = (await session.client()).callTool({ name: 'get_issue', arguments: { issue_id: 'BENCH-held-2' } })
    .then(() => 'answered', reason);
  for (const end = Date.now() + 30000; ;) {
    const journal = await (await fetch(`${youtrack}/journal`)).json();
    if (journal.filter((r) => r.path.includes('BENCH-held')).length >= 2) break;
    if (Date.now() > end) throw new Error('the held calls did not reach YouTrack');
    await sleep(50);
  }
  await fetch(`${youtrack}/delay?ms=100`);
  fs.writeFileSync(path.join(dir, 'ready'), '');

  await until('stopping', 60000);
  let probing_ = true;
  const probes = probe(probing, () => probing_);
  // What the SDK does after a 401 once the service is gone: a refresh at /token.
  await until('exited', 60000);
  const before = provider.tokens();
  let refreshInWindow;
  try {
    refreshInWindow = `answered ${await auth(provider, { serverUrl: new URL('/mcp', base), fetchFn: recording })}`;
  } catch (e) {
    refreshInWindow = `failed (${e.constructor.name}: ${e.message})`;
  }
  if (provider.tokens() !== before) refreshInWindow += ', tokens changed';
  await until('back', 120000);
  probing_ = false;
  ending = Date.now() + 5000;
  const direct = await probes;
  await running;
  calls.push({ at: 0, outcome: `held: ${await held}` }, { at: 0, outcome: `held: ${await held2}` });

  const times = { stopping: signalTime('stopping'), exited: signalTime('exited'), back: signalTime('back') };
  const passed = report(calls, direct, times, refreshInWindow, provider, redirects, session);
  const revoked = execFileSync('sqlite3', [database, 'SELECT COUNT(*) FROM access_tokens WHERE revoked = 1']).toString().trim();
  line('access tokens revoked', revoked);
  await session.close();
  wire.close();
  process.exit(passed ? 0 : 1);
}

main().catch((e) => { console.error(e); process.exit(1); });
