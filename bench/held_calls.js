// Tool calls whose YouTrack (bench/fake_youtrack.js) answers large, without
// end or not at all, and answers read slowly or never. ROUND, then the
// service's port and process id, then the access tokens of its accounts
// (comma-separated, the last one the bystander's whose call is answered
// meanwhile):
//   unread   CLIENTS (100) get_issue calls spread over the accounts, each on
//            a connection that reads the first piece of its answer and no more;
//   replies  CALLS (4) get_issue calls of each account at once, read whole,
//            another account's call and a sign-in made meanwhile;
//   junk     one get_issue, read whole, the resident memory 10 s after;
//   many     CALLS (4) get_issue calls of each account at once, read whole,
//            REPEAT (3) times: the resident memory before each, at the peak,
//            and for 10 s after;
//   pages    CALLS (20) list_comments at once, sign-ins before and meanwhile;
//   paging   one list_comments, read whole, then the bystander's call;
//   parts    one get_issue, read whole, then the bystander's call;
//   slow     one get_attachment, read at RATE (300000) bytes a second;
//   h2       CLIENTS (60) get_issue calls on one HTTP/2 connection through
//            the proxy at PROXY_PORT (its CA in CA), read as unread reads them.
// Prints what the calls were answered, their times, /healthz meanwhile, and
// the service's peak resident memory (VmHWM).
const net = require('net');
const http = require('http');
const { request, startProbe, summary, memoryOf } = require('./probe');

const [round, port, pid] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const tokens = process.argv[5].split(',');
const bystander = tokens.pop();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
const jsonHeaders = (token, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
  authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });

async function openSession(token) {
  const init = await request(agent, port, 'POST', '/mcp', jsonHeaders(token), JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return session;
}

const call = (id, name, args) => JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });
const getIssue = (id) => call(id, 'get_issue', { issue_id: 'P-1' });

function rawPost(token, session, body) {
  return `POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAccept: application/json, text/event-stream\r\n` +
         `Content-Type: application/json\r\nAuthorization: Bearer ${token}\r\nMcp-Session-Id: ${session}\r\n` +
         `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

// What an answer's text says: its status and a short form of its JSON-RPC outcome.
function outcome(text) {
  const status = text.startsWith('HTTP/1.1 ') ? text.slice(9, 12) : 'none';
  const error = text.match(/"message":"([^"]{0,90})/);
  if (/"error":\{"code":-32000/.test(text) && error) return `${status} ${error[1]}...`;
  if (/"isError":true/.test(text)) return `${status} a tool error: ${(text.match(/"text":"([^"]{0,120})/) || [])[1]}`;
  if (/"result"/.test(text)) return `${status} a result`;
  return `${status} ${text.slice(text.indexOf('\r\n\r\n') + 4, text.indexOf('\r\n\r\n') + 124)}`;
}

function tally(list) {
  const counts = {};
  for (const item of list) counts[item] = (counts[item] || 0) + 1;
  return Object.entries(counts).map(([k, n]) => `    ${n} x ${k}`).join('\n');
}

// A raw call that reads its answer at most `limit` bytes (then stops reading)
// or whole (limit Infinity), at `rate` bytes a second when given.
function rawCall(token, session, body, limit = Infinity, rate = 0) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const c = { socket, head: '', bytes: 0, chunks: [], closed: false, began: Date.now() };
    socket.on('data', (d) => {
      c.bytes += d.length;
      if (c.head.length < 400) c.head += d.toString('latin1', 0, Math.min(d.length, 400));
      if (limit === Infinity) c.chunks.push(d);
      if (c.bytes >= Math.min(limit, 1)) resolve(c);  // something came: reported as it stands
      if (c.bytes >= limit) socket.pause();
      if (rate) { socket.pause(); setTimeout(() => socket.resume(), (d.length / rate) * 1000); }
    });
    socket.on('error', (e) => { c.error = e.code; });
    socket.on('close', () => { c.closed = true; c.ended = Date.now(); resolve(c); });
    socket.write(rawPost(token, session, body));
  });
}
const whole = (c) => new Promise((resolve) => (c.closed ? resolve(c) : c.socket.on('close', () => resolve(c))));

async function bystanderCall() {
  const session = await openSession(bystander);
  const began = Date.now();
  const answered = await request(agent, port, 'POST', '/mcp', jsonHeaders(bystander, session),
    call(1, 'get_current_user', {}));
  return `${answered.status} ${/"result"/.test(answered.body) ? 'a result' : answered.body.slice(0, 100)} in ${Date.now() - began} ms`;
}

// A sign-in of the bench account (bench@example.com) at /login: its status and time.
async function signIn() {
  const body = 'email=bench%40example.com&password=bench-password-1';
  const began = Date.now();
  const answered = await request(agent, port, 'POST', '/login',
    { 'content-type': 'application/x-www-form-urlencoded', 'content-length': body.length }, body);
  return `${answered.status} in ${Date.now() - began} ms`;
}

async function unread() {
  const clients = Number(process.env.CLIENTS || 100);
  const sessions = await Promise.all(tokens.map(openSession));
  const probe = startProbe(port);
  const calls = [];
  for (let i = 0; i < clients; ++i) {
    const a = i % tokens.length;
    calls.push(rawCall(tokens[a], sessions[a], getIssue(i + 1), 1));
    await sleep(10);
  }
  const first = await Promise.all(calls);
  await sleep(1000);
  console.log(`  ${clients} get_issue calls over ${tokens.length} accounts, each answer read no further than its first piece:`);
  console.log(tally(first.map((c) => outcome(c.head))));
  console.log(`  another account's call meanwhile: ${await bystanderCall()}; a sign-in: ${await signIn()}`);
  console.log(`  /healthz meanwhile: ${summary(await probe.stop())}`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB; now: ${memoryOf(pid, 'VmRSS')} MB`);
  for (const c of first) c.socket.destroy();
  await sleep(1000);
  console.log(`  once they closed: ${memoryOf(pid, 'VmRSS')} MB resident; bystander: ${await bystanderCall()}`);
}

async function replies() {
  const each = Number(process.env.CALLS || 4);
  const sessions = await Promise.all(tokens.map(openSession));
  const probe = startProbe(port);
  const began = Date.now();
  const calls = [];
  tokens.forEach((token, a) => { for (let i = 0; i < each; ++i) calls.push(rawCall(token, sessions[a], getIssue(i + 1)).then(whole)); });
  const meanwhile = sleep(500).then(() => Promise.all([bystanderCall(), signIn()]));
  const answered = await Promise.all(calls);
  const slowest = Math.max(...answered.map((c) => c.ended - c.began));
  console.log(`  ${each} get_issue calls of each of ${tokens.length} accounts at once, answered in ${Date.now() - began} ms ` +
              `(the slowest call ${slowest} ms):`);
  console.log(tally(answered.map((c) => outcome(Buffer.concat(c.chunks).toString('latin1', 0, 600)))));
  const [other, signedIn] = await meanwhile;
  console.log(`  meanwhile: another account's call ${other}; a sign-in ${signedIn}`);
  console.log(`  another account's call after: ${await bystanderCall()}`);
  console.log(`  /healthz meanwhile: ${summary(await probe.stop())}`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB`);
}

async function many() {
  const each = Number(process.env.CALLS || 4);
  const sessions = await Promise.all(tokens.map(openSession));
  for (let round = 1; round <= Number(process.env.REPEAT || 3); ++round) {
    const before = memoryOf(pid, 'VmRSS');
    const calls = [];
    tokens.forEach((token, a) => { for (let i = 0; i < each; ++i) calls.push(rawCall(token, sessions[a], getIssue(i + 1)).then(whole)); });
    const answered = await Promise.all(calls);
    console.log(`  round ${round}: ${each} get_issue calls of each of ${tokens.length} accounts at once:`);
    console.log(tally(answered.map((c) => outcome(Buffer.concat(c.chunks).toString('latin1', 0, 600)))));
    console.log(`  resident memory: ${before} MB before, peak ${memoryOf(pid, 'VmHWM')} MB, once answered ${memoryOf(pid, 'VmRSS')} MB`);
    const seen = [];
    for (let s = 1; s <= 10; ++s) { await sleep(1000); if (s % 2 === 0) seen.push(`${s} s: ${memoryOf(pid, 'VmRSS')} MB`); }
    console.log(`  resident after, idle: ${seen.join(', ')}`);
  }
  console.log(`  the bystander's call: ${await bystanderCall()}`);
}

async function one(name, args) {
  const session = await openSession(tokens[0]);
  const probe = startProbe(port);
  const c = await whole(await rawCall(tokens[0], session, call(1, name, args)));
  const text = Buffer.concat(c.chunks).toString('latin1');
  console.log(`  ${name}: answered in ${((c.ended - c.began) / 1000).toFixed(1)} s, ${text.length} bytes: ${outcome(text.slice(0, 600))}`);
  console.log(`  the account's next call: ${await bystanderCall()}`);
  console.log(`  /healthz meanwhile: ${summary(await probe.stop())}`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB`);
}

async function junk() {
  const session = await openSession(tokens[0]);
  const before = memoryOf(pid, 'VmRSS');
  const c = await whole(await rawCall(tokens[0], session, getIssue(1)));
  const text = Buffer.concat(c.chunks).toString('latin1');
  console.log(`  get_issue: answered in ${((c.ended - c.began) / 1000).toFixed(1)} s, ${text.length} bytes: ${outcome(text.slice(0, 600))}`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB; resident before: ${before} MB, once answered: ${memoryOf(pid, 'VmRSS')} MB`);
  await sleep(10000);
  console.log(`  resident 10 s after: ${memoryOf(pid, 'VmRSS')} MB; the account's next call: ${await bystanderCall()}`);
}

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
const signInTime = async () => Number((await signIn()).match(/in (\d+) ms/)[1]);

async function pages() {
  const count = Number(process.env.CALLS || 20);
  const before = [];
  for (let i = 0; i < 7; ++i) before.push(await signInTime());
  const sessions = await Promise.all(Array.from({ length: count }, () => openSession(tokens[0])));
  const began = Date.now();
  let done = false;
  const calls = Promise.all(sessions.map((s, i) => rawCall(tokens[0], s, call(i + 1, 'list_comments', { issue_id: 'P-1' })).then(whole)))
    .finally(() => { done = true; });
  const during = [];
  await sleep(300);
  while (!done) during.push(await signInTime());
  const answered = await calls;
  console.log(`  ${count} list_comments on pages without end, answered in ${Date.now() - began} ms:`);
  console.log(tally(answered.map((c) => outcome(Buffer.concat(c.chunks).toString('latin1', 0, 600)))));
  console.log(`  sign-ins: median ${median(before)} ms before, ${during.length ? median(during) : '-'} ms meanwhile (${during.length} of them)`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB`);
}

// The most the service's last answered tool call held, as it logged it
// (SERVE_LOG, at debug level for orvane_mcp::http), in bytes; null when not logged.
function mostHeld() {
  if (!process.env.SERVE_LOG) return null;
  const found = require('fs').readFileSync(process.env.SERVE_LOG, 'utf8').match(/answering a tool call.*most_held=(\d+)/g);
  return found ? Number(found[found.length - 1].match(/most_held=(\d+)/)[1]) : null;
}

async function slow() {
  const rate = Number(process.env.RATE || 300000);
  const session = await openSession(tokens[0]);
  // The peak from here on is the call's: the resident memory before it is the level.
  require('fs').writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const before = memoryOf(pid, 'VmRSS');
  const c = await whole(await rawCall(tokens[0], session, call(1, 'get_issue_attachment', { issue_id: 'P-1', attachment_id: '5-1' }), Infinity, rate));
  const text = Buffer.concat(c.chunks).toString('latin1');
  const body = text.slice(text.indexOf('\r\n\r\n') + 4);
  let base64 = -1;
  try { base64 = JSON.parse(JSON.parse(body).result.content[0].text).content_base64.length; } catch (e) { /* cut */ }
  console.log(`  get_attachment read at ${rate} bytes/s: ${body.length} bytes in ${((c.ended - c.began) / 1000).toFixed(1)} s, ` +
              (base64 >= 0 ? `whole (content_base64 of ${base64} characters)` : `cut: ${outcome(text.slice(0, 600))}`));
  const peak = memoryOf(pid, 'VmHWM');
  const held = mostHeld();
  if (held === null) {
    console.log(`  peak resident memory: ${peak} MB, ${before} MB before`);
    return;
  }
  // What the call may spend beyond the level: what it was charged, and a tenth more.
  const allowed = before + Math.round(1.1 * held / 1e6);
  console.log(`  peak resident memory: ${peak} MB, ${before} MB before; the call was charged ${(held / 1e6).toFixed(1)} MB at most: ` +
              `${peak <= allowed ? 'within' : 'PAST'} the ${allowed} MB of the level and a tenth more than its charge`);
}

// `CLIENTS` (60) get_issue calls on one HTTP/2 connection to the proxy at
// PROXY_PORT (its CA in CA), each stream reading the first piece of its
// answer and no more; then the bystander's call, directly.
async function h2() {
  const http2 = require('http2');
  const clients = Number(process.env.CLIENTS || 60);
  const session = await openSession(tokens[0]);
  const probe = startProbe(port);
  const connection = http2.connect(`https://127.0.0.1:${process.env.PROXY_PORT}`,
                                   { ca: require('fs').readFileSync(process.env.CA) });
  connection.on('error', () => {});
  const streams = [];
  const firsts = Array.from({ length: clients }, (_, i) => new Promise((resolve) => {
    const stream = connection.request({ ':method': 'POST', ':path': '/mcp', ...jsonHeaders(tokens[0], session) });
    streams.push(stream);
    let status = 'none';
    stream.on('response', (headers) => { status = headers[':status']; });
    stream.once('data', (d) => { stream.pause(); resolve(`HTTP/1.1 ${status} \r\n\r\n${d.toString('latin1', 0, 400)}`); });
    stream.on('error', () => resolve(`HTTP/1.1 ${status} a reset stream\r\n\r\n`));
    stream.on('end', () => resolve(`HTTP/1.1 ${status} \r\n\r\n(empty)`));
    stream.end(getIssue(i + 1));
  }));
  const first = await Promise.all(firsts);
  await sleep(1000);
  console.log(`  ${clients} get_issue calls on one HTTP/2 connection through nginx, each read no further than its first piece:`);
  console.log(tally(first.map(outcome)));
  console.log(`  another account's call meanwhile: ${await bystanderCall()}; a sign-in: ${await signIn()}`);
  console.log(`  /healthz meanwhile: ${summary(await probe.stop())}`);
  console.log(`  peak resident memory: ${memoryOf(pid, 'VmHWM')} MB; now: ${memoryOf(pid, 'VmRSS')} MB`);
  connection.destroy();
}

const rounds = { unread, replies, slow, h2, junk, many, pages,
                 paging: () => one('list_comments', { issue_id: 'P-1' }),
                 parts: () => one('get_issue', { issue_id: 'P-1' }) };
rounds[round]().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
