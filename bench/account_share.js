// One account's tool calls on a YouTrack that never answers, against `mcp serve`:
//   share PORT PID YT_PORT TOKEN OTHER   COUNT (1000) create_issue calls of one
//     session, each with a description of SIZE (1 MiB) bytes; meanwhile a
//     /healthz on a new connection every 50 ms, and once they are all in, a
//     call of the account OTHER (whose YouTrack answers). Prints how the calls
//     were answered and how fast, and the peak resident memory of the server.
//   drain PORT PID YT_PORT TOKENS        COUNT (200) get_current_user calls over
//     one session of each account of TOKENS (comma-separated), then SIGTERM:
//     how each was answered, and when, and when the server ended.
// Listens on YT_PORT itself: a TCP listener that accepts and never answers.
const fs = require('fs');
const http = require('http');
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

async function share(token, other) {
  const count = Number(process.env.COUNT || 1000);
  const size = Number(process.env.SIZE || 1024 * 1024);
  const yt = await hungYouTrack(ytPort);
  const session = await openSession(token);
  const description = Buffer.alloc(size, 'x');
  const tail = Buffer.from('"}}}');
  const health = [];
  let probing = true;
  const prober = (async () => {
    while (probing) {
      const t0 = Date.now();
      const reply = await request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code }));
      health.push({ status: reply.status, ms: Date.now() - t0 });
      await sleep(50);
    }
  })();
  const calls = [];
  for (let id = 1; id <= count; ++id) {
    const head = Buffer.from(`{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"create_issue",` +
                             '"arguments":{"project_short_name":"B","summary":"bench","description":"');
    calls.push(post(token, session, [head, description, tail]));
  }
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
  probing = false;
  await prober;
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

(mode === 'share' ? share(process.argv[6], process.argv[7]) : drain(process.argv[6].split(',')))
  .catch((e) => { console.error(e); process.exit(1); });
