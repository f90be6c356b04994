// One account's tool calls on a YouTrack that never answers, against `mcp serve`:
//   share PORT PID YT_PORT TOKEN OTHER   COUNT (1000) create_issue calls of one
//     session, each with a description of SIZE (1 MiB) bytes; meanwhile a
//     /healthz on a new connection every 50 ms, and once they are all in, a
//     call of the account OTHER (whose YouTrack answers). Prints how the calls
//     were answered and how fast, and the peak resident memory of the server.
//   drain PORT PID YT_PORT TOKENS        COUNT (200) get_current_user calls over
//     one session of each account of TOKENS (comma-separated), then SIGTERM:
//     how each was answered, and when, and when the server ended.
//   alone PORT PID YT_PORT TOKEN         COUNT (300) get_current_user calls of
//     one account at once: how many wait (what an account alone may have in
//     progress) and how the others were answered.
//   fair PORT PID YT_PORT TOKENS OTHER DB LIVE_PORT   the accounts of TOKENS,
//     one after another, each keeps as many create_issue calls of 4 MiB
//     waiting as it is admitted (sent one at a time until one is refused, each
//     sent again when it ends), then sends SMALL (150) get_current_user calls
//     at once, kept the same way; meanwhile a /healthz on a new connection
//     every 50 ms (BIG=0: the small calls alone). Then a new account, signed up through the pages with its
//     instance on LIVE_PORT (its token put in the database DB), and the
//     account OTHER (on LIVE_PORT too) each send a get_current_user of 1 KiB;
//     a /healthz on a new connection, and OTHER's refresh token at /token.
//     Prints each answer, what each greedy account holds, and the peak
//     resident memory of the server.
//   wave PORT PID TOKENS                 each account of TOKENS sends COUNT
//     (64) get_current_user calls at once, all accounts together, on a
//     YouTrack that answers in 2 s (not this script's): how each was answered
//     and how long the slowest took.
//   trees PORT PID YT_PORT TOKENS WAITING   each account of WAITING
//     (comma-separated) keeps HOLD (12) create_issue calls of 4 MiB waiting,
//     sent one after another (those admitted); then each account of TOKENS sends COUNT (8) tools/call
//     bodies of SIZE (4 MiB) padded with nested empty arrays at once,
//     TREE_ROUNDS (3) times; meanwhile a /healthz on a new connection every
//     50 ms. Prints the answers, one refusal's text and the peak resident
//     memory of the server.
// Listens on YT_PORT itself (but in wave): a TCP listener that accepts and
// never answers.
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { hungYouTrack, request } = require('./probe');

const mode = process.argv[2];
const port = Number(process.argv[3]);
const pid = Number(process.argv[4]);
const ytPort = Number(process.argv[5]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const peakMb = () => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM'));
  return Math.round(Number(line.split(/\s+/)[1]) / 1024);
};
const ended = () => {
  try {
    return /^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch { return true; }
};
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const headers = (token, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
  authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });

async function openSession(token) {
  const init = await request(agent, port, 'POST', '/mcp', headers(token), JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  if (!init.headers['mcp-session-id']) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return init.headers['mcp-session-id'];
}

// Sends `parts` (Buffers, shared between calls) as one POST; resolves to
// {status, body, ms} or {status: 0, error} when the connection ended unanswered.
function post(token, session, parts) {
  const length = parts.reduce((n, p) => n + p.length, 0);
  const t0 = Date.now();
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/mcp', agent,
      headers: { ...headers(token, session), 'content-length': length } }, (res) => {
      let body = '';
      res.on('data', (c) => { if (body.length < 4096) body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body, ms: Date.now() - t0 }));
      res.on('error', (e) => resolve({ status: 0, error: e.code, ms: Date.now() - t0 }));
    });
    req.on('error', (e) => resolve({ status: 0, error: e.code, ms: Date.now() - t0 }));
    for (const p of parts.slice(0, -1)) req.write(p);
    req.end(parts[parts.length - 1]);
  });
}

const tally = (answers, key) => {
  const counts = {};
  for (const a of answers) counts[key(a)] = (counts[key(a)] || 0) + 1;
  return Object.entries(counts).map(([k, n]) => `${n} x ${k}`).join(', ');
};
const max = (xs) => xs.reduce((m, x) => Math.max(m, x), 0);

// A /healthz on a new connection every 50 ms until `stop()`, which resolves
// to the probes, {status, ms} each.
function probeHealth() {
  const health = [];
  let probing = true;
  const done = (async () => {
    while (probing) {
      const t0 = Date.now();
      const reply = await request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code }));
      health.push({ status: reply.status, ms: Date.now() - t0 });
      await sleep(50);
    }
  })();
  return { stop: async () => { probing = false; await done; return health; } };
}

// The parts of a create_issue call of `id` with `description` (a Buffer,
// shared between calls).
function createIssue(id, description) {
  const head = Buffer.from(`{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"create_issue",` +
                           '"arguments":{"project_short_name":"B","summary":"bench","description":"');
  return [head, description, Buffer.from('"}}}')];
}

async function share(token, other) {
  const count = Number(process.env.COUNT || 1000);
  const size = Number(process.env.SIZE || 1024 * 1024);
  const yt = await hungYouTrack(ytPort);
  const session = await openSession(token);
  const description = Buffer.alloc(size, 'x');
  const prober = probeHealth();
  const calls = [];
  for (let id = 1; id <= count; ++id) calls.push(post(token, session, createIssue(id, description)));
  // Every call is either refused (answered) or waiting on YouTrack.
  const answered = [];
  calls.forEach((c) => c.then((a) => answered.push(a)));
  // The calls past the share are answered at once; the others wait.
  const share = Number(process.env.SHARE || 100);
  const deadline = Date.now() + 120000;
  while (answered.length < count - share && Date.now() < deadline) await sleep(50);
  await sleep(1000);
  const otherSession = await openSession(other);
  const t0 = Date.now();
  const otherReply = await post(other, otherSession, [Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1,
    method: 'tools/call', params: { name: 'get_current_user', arguments: {} } }))]);
  const otherMs = Date.now() - t0;
  const health = await prober.stop();
  const refused = answered.filter((a) => a.status !== 0);
  console.log(`  ${count} calls of ${size + 150} bytes: ${count - answered.length} waiting, answered meanwhile: ` +
              `${tally(answered, (a) => a.status || a.error) || 'none'}; slowest answer ${max(refused.map((a) => a.ms))} ms`);
  if (refused.length) console.log(`  for example: ${refused[0].body}`);
  console.log(`  /healthz on new connections meanwhile: ${tally(health, (h) => h.status)}, slowest ${max(health.map((h) => h.ms))} ms`);
  console.log(`  another account's call meanwhile: ${otherReply.status} in ${otherMs} ms${otherReply.body.includes('"bench"') ? ' (its user)' : ''}`);
  console.log(`  peak resident memory of the service: ${peakMb()} MB`);
  agent.destroy();
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

async function drain(tokens) {
  const count = Number(process.env.COUNT || 200);
  const yt = await hungYouTrack(ytPort);
  const sessions = [];
  for (const token of tokens) sessions.push({ token, session: await openSession(token) });
  const calls = [];
  for (let id = 1; id <= count; ++id) {
    const { token, session } = sessions[id % sessions.length];
    calls.push(post(token, session, [Buffer.from(JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call',
      params: { name: 'get_current_user', arguments: {} } }))]));
  }
  const deadline = Date.now() + 60000;
  while (yt.requests < count && Date.now() < deadline) await sleep(50);
  console.log(`  ${count} calls over ${sessions.length} sessions, ${yt.requests} waiting on YouTrack; SIGTERM`);
  const t0 = Date.now();
  process.kill(pid, 'SIGTERM');
  const answers = await Promise.all(calls.map((c) => c.then((a) => ({ ...a, at: Date.now() - t0 }))));
  const lastAnswer = max(answers.map((a) => a.at));
  while (!ended() && Date.now() - t0 < 60000) await sleep(10);
  const cut = answers.filter((a) => a.status === 200 && a.body.includes('"code":-32603') &&
                                    a.body.includes('the server stopped before the call ended')).length;
  console.log(`  answered: ${tally(answers, (a) => a.status || a.error)}; ${cut} with -32603 "the server stopped ` +
              `before the call ended"; last answer ${lastAnswer} ms after SIGTERM, service ended after ${Date.now() - t0} ms`);
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

async function alone(token) {
  const count = Number(process.env.COUNT || 300);
  const yt = await hungYouTrack(ytPort);
  const session = await openSession(token);
  const calls = [];
  for (let id = 1; id <= count; ++id) calls.push(post(token, session, [currentUser(id)]));
  const answered = [];
  calls.forEach((c) => c.then((a) => answered.push(a)));
  const deadline = Date.now() + 60000;
  while (yt.requests + answered.length < count && Date.now() < deadline) await sleep(50);
  await sleep(500);
  console.log(`  ${count} calls of one account at once: ${yt.requests} waiting on YouTrack, answered at once: ` +
              `${tally(answered, (a) => a.status || a.error) || 'none'}`);
  if (answered.length) console.log(`  for example: ${answered[0].body}`);
  agent.destroy();
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

// A get_current_user of `id`, padded in _meta to about `size` bytes.
function currentUser(id, size = 0) {
  const message = { jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } };
  const bare = JSON.stringify(message).length;
  if (size > bare) message.params._meta = { pad: 'x'.repeat(size - bare - 20) };
  return Buffer.from(JSON.stringify(message));
}

// A form POST; resolves to {status, headers, body}.
function form(pathName, fields, cookie) {
  const body = new URLSearchParams(fields).toString();
  return request(agent, port, 'POST', pathName, { 'content-type': 'application/x-www-form-urlencoded',
    'content-length': Buffer.byteLength(body), ...(cookie ? { cookie } : {}) }, body);
}

async function fair(tokens, other, db, livePort) {
  const small = Number(process.env.SMALL || 150);
  const yt = await hungYouTrack(ytPort);
  const description = Buffer.alloc(4 * 1024 * 1024 - 200, 'x');
  let nextId = 1;
  let sieging = true;
  const prober = probeHealth();
  const accounts = [];
  const refusals = {};
  // One call kept waiting: sent again each time it ends, until one is refused.
  // Resolves with the refusal.
  const keep = (account, parts, kind) => (async () => {
    for (;;) {
      account.waiting[kind]++;
      const reply = await post(account.token, account.session, parts());
      account.waiting[kind]--;
      if (!sieging) return reply;
      if (reply.status === 429 || reply.status === 503) {
        const said = (reply.body.match(/"message":"([^"]*)"/) || [])[1] || reply.body;
        refusals[`${reply.status} ${said}`] = (refusals[`${reply.status} ${said}`] || 0) + 1;
        account.refused[kind]++;
        return reply;
      }
      account.ended[kind]++;
    }
  })();
  const bigCall = () => createIssue(nextId++, description);
  const t0 = Date.now();
  for (const token of tokens) {
    const account = { token, session: await openSession(token), waiting: { big: 0, small: 0 },
      refused: { big: 0, small: 0 }, ended: { big: 0, small: 0 }, admitted: { big: 0, small: 0 } };
    accounts.push(account);
    // 4 MiB calls one at a time (unless BIG=0): each waits on YouTrack, or is refused.
    while (process.env.BIG !== '0') {
      const reached = yt.requests;
      let refused = false;
      keep(account, bigCall, 'big').then(() => { refused = true; });
      while (yt.requests === reached && !refused) await sleep(5);
      if (refused && yt.requests === reached) break;
      account.admitted.big++;
    }
    // The small ones at once: each reaches YouTrack or is refused (a retry
    // of an earlier call reaching it too only ends this wait sooner).
    const reached = yt.requests;
    for (let i = 0; i < small; ++i) keep(account, () => [currentUser(nextId++)], 'small');
    const deadline = Date.now() + 30000;
    while (yt.requests - reached + account.refused.small < small && Date.now() < deadline) await sleep(5);
    await sleep(200);
    account.admitted.small = small - account.refused.small;
  }
  const rampMs = Date.now() - t0;
  await sleep(500);
  const holding = accounts.map((a) => `${a.waiting.big}+${a.waiting.small}`);
  const waiting = accounts.reduce((n, a) => n + a.waiting.big + a.waiting.small, 0);

  // A new account, signed up through the pages now, its instance saved.
  const email = `new-${Date.now()}@example.com`;
  const signedUp = await form('/signup', { email, password: 'bench-password-1', password_confirm: 'bench-password-1' });
  const cookie = (signedUp.headers['set-cookie'] || []).map((c) => c.split(';')[0]).join('; ');
  const saved = await form('/instance', { base_url: `http://127.0.0.1:${livePort}`, token: 'perm:bench' }, cookie);
  execFileSync('python3', [path.join(__dirname, 'issue_token.py'), db, email, 'new-token']);
  const timed = async (what) => { const t = Date.now(); const r = await what(); return { ...r, ms: Date.now() - t }; };
  const newSession = await openSession('new-token');
  const newcomer = await timed(() => post('new-token', newSession, [currentUser(1, 1024)]));
  const otherSession = await openSession(other);
  const existing = await timed(() => post(other, otherSession, [currentUser(1, 1024)]));
  const healthz = await timed(() => request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code })));
  const refreshed = await timed(() => form('/token', { grant_type: 'refresh_token', refresh_token: `${other}-refresh`,
    client_id: 'bench' }));
  const peak = peakMb();
  sieging = false;
  const health = await prober.stop();

  console.log(`  ${tokens.length} greedy accounts, one after another in ${rampMs} ms; each admitted (4 MiB + small): ` +
              accounts.map((a) => `${a.admitted.big}+${a.admitted.small}`).join(' ') + `; waiting now: ${holding.join(' ')}, ` +
              `${waiting} in all, ${yt.requests} requests reached YouTrack`);
  for (const [said, n] of Object.entries(refusals)) console.log(`  refused ${n} x ${said}`);
  const user = (r) => (r.body.includes('"bench"') || r.body.includes('bench@') ? ' (its user)' : ` ${r.body.slice(0, 200)}`);
  console.log(`  sign-up of a new account: ${signedUp.status}, its instance saved: ${saved.status}`);
  console.log(`  the new account's 1 KiB call: ${newcomer.status} in ${newcomer.ms} ms${user(newcomer)}`);
  console.log(`  an existing account's 1 KiB call: ${existing.status} in ${existing.ms} ms${user(existing)}`);
  console.log(`  a new /healthz: ${healthz.status} in ${healthz.ms} ms; /healthz every 50 ms meanwhile: ` +
              `${tally(health, (h) => h.status)}, slowest ${max(health.map((h) => h.ms))} ms`);
  console.log(`  /token refresh: ${refreshed.status} in ${refreshed.ms} ms` +
              `${refreshed.body.includes('"access_token"') ? ' (a new access token)' : ` ${refreshed.body}`}`);
  console.log(`  peak resident memory of the service: ${peak} MB`);
  agent.destroy();
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

async function wave(tokens) {
  const count = Number(process.env.COUNT || 64);
  const sessions = [];
  for (const token of tokens) sessions.push({ token, session: await openSession(token) });
  const calls = [];
  let id = 1;
  for (const { token, session } of sessions)
    for (let i = 0; i < count; ++i) calls.push(post(token, session, [currentUser(id++)]));
  const answers = await Promise.all(calls);
  const answered = (a) => a.status === 200 && a.body.includes('bench@example.com') && !a.body.includes('"isError":true');
  console.log(`  ${calls.length} calls over ${tokens.length} accounts at once: ${tally(answers, (a) => a.status || a.error)}; ` +
              `${answers.filter(answered).length} with the user; slowest ${max(answers.map((a) => a.ms))} ms`);
  const refused = answers.find((a) => !answered(a));
  if (refused) console.log(`  for example: ${refused.status} ${refused.body.slice(0, 300)}`);
  agent.destroy();
  process.exit(0);
}

// A get_current_user call of `size` bytes whose undeclared argument holds
// nested empty arrays: a tree many times its text.
function nestedArrays(size) {
  const head = Buffer.from('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_current_user",' +
                           '"arguments":{"junk":[');
  const tail = Buffer.from('[]]}}}');
  const unit = Buffer.from('[[]],');
  const units = Math.floor((size - head.length - tail.length) / unit.length);
  return Buffer.concat([head, Buffer.alloc(units * unit.length, unit), tail]);
}

async function trees(tokens, waiting) {
  const count = Number(process.env.COUNT || 8);
  const size = Number(process.env.SIZE || 4 * 1024 * 1024);
  const rounds = Number(process.env.TREE_ROUNDS || 3);
  const hold = Number(process.env.HOLD || 12);
  const yt = await hungYouTrack(ytPort);
  const description = Buffer.alloc(4 * 1024 * 1024 - 200, 'x');
  // One after another, each sent once the one before has been parsed, as a
  // client keeps its calls waiting.
  const held = [];
  const heldAnswers = [];
  for (const token of waiting) {
    const session = await openSession(token);
    for (let id = 1; id <= hold; ++id) {
      const call = post(token, session, createIssue(id, description));
      call.then((a) => heldAnswers.push(a));
      held.push(call);
      await sleep(200);
    }
  }
  await sleep(1000);
  console.log(`  ${waiting.length} accounts' ${held.length} create_issue calls of 4 MiB: ${held.length - heldAnswers.length} ` +
              `waiting, ${tally(heldAnswers, (a) => a.status || a.error) || 'none answered'}; ` +
              `peak resident memory so far ${peakMb()} MB`);
  const sessions = [];
  for (const token of tokens) sessions.push({ token, session: await openSession(token) });
  const body = nestedArrays(size);
  const prober = probeHealth();
  const answers = [];
  for (let round = 0; round < rounds; ++round) {
    const sent = [];
    for (const { token, session } of sessions) for (let i = 0; i < count; ++i) sent.push(post(token, session, [body]));
    answers.push(...await Promise.all(sent));
  }
  const health = await prober.stop();
  console.log(`  ${tokens.length} accounts x ${count} bodies of ${body.length} bytes of nested empty arrays, ` +
              `${rounds} rounds: ${tally(answers, (a) => a.status || a.error)}`);
  const refused = answers.find((a) => a.status >= 400);
  if (refused) console.log(`  for example: ${refused.status} ${refused.body.slice(0, 300)}`);
  console.log(`  /healthz on new connections meanwhile: ${tally(health, (h) => h.status)}, slowest ${max(health.map((h) => h.ms))} ms`);
  console.log(`  still waiting: ${held.length - heldAnswers.length} of the create_issue calls`);
  console.log(`  peak resident memory of the service: ${peakMb()} MB`);
  agent.destroy();
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

const runs = {
  share: () => share(process.argv[6], process.argv[7]),
  drain: () => drain(process.argv[6].split(',')),
  alone: () => alone(process.argv[6]),
  wave: () => wave(process.argv[5].split(',')),
  fair: () => fair(process.argv[6].split(','), process.argv[7], process.argv[8], process.argv[9]),
  trees: () => trees(process.argv[6].split(','), process.argv[7].split(',')),
};
runs[mode]().catch((e) => { console.error(e); process.exit(1); });
