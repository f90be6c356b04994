// Event streams and sessions against `mcp serve`, the round named by ROUND:
//   hold (the default)  PORT PID TOKENS OTHER OTHER_EMAIL   each account of
//     TOKENS (comma-separated) opens SESSIONS (100) sessions, each with a
//     GET /mcp event stream held open. Meanwhile /healthz on a new connection,
//     a sign-in of OTHER_EMAIL, OTHER's refresh token at /token and a tool
//     call of OTHER (whose YouTrack answers). Prints how the streams were
//     answered, each probe's answer and time, and the service's open
//     descriptors; then closes every stream and prints how soon a new
//     connection is served, how soon the first account (at its share of the
//     streams) is admitted a new one, and how soon the service's descriptors
//     are back to what they were before the streams; last, that new stream's
//     client writes FLOOD_MB (300) MB into its connection, and the bench
//     prints whether the stream ended and the service's CPU time meanwhile
//     (/proc/PID/stat, CLK_TCK ticks a second).
//   store  PORT PID TOKENS OTHER   the accounts of TOKENS fill the session
//     store to SESSIONS (100) each, 8 clients at a time: prints how long 2,000
//     initializes take with the first tenth of them filled and with all
//     (each account then at its limit, so the store keeps its size), and
//     OTHER's tools/list times with nobody opening sessions and while 8
//     clients do.
//   ended  PORT PID TOKENS   for each account of TOKENS, the action of
//     ACTIONS (comma-separated: ban, force-logout, delete at /admin as
//     ADMIN_COOKIE; self-delete as the account's own of COOKIES) on
//     ACCOUNT_IDS, while it has an open event stream and a call waiting on
//     the YouTrack at HUNG_PORT that never answers (the account's YouTrack
//     token the one of YT_TOKENS): prints when its stream ended and its
//     call was answered after the form was sent, and, 12 s on (past the
//     10 s a YouTrack request may take and a retry's pause), the requests
//     YouTrack received with the account's token after the form was sent.
const fs = require('fs');
const http = require('http');
const net = require('net');
const { exchangeRaw, hungYouTrack, percentile, request, startProbe, summary } = require('./probe');

const port = Number(process.argv[2]);
const pid = Number(process.argv[3]);
const tokens = process.argv[4].split(',');
const other = process.argv[5];
const otherEmail = process.argv[6];
const sessions = Number(process.env.SESSIONS || 100);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const descriptors = () => fs.readdirSync(`/proc/${pid}/fd`).length;
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const headers = (token, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
  authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });
const timed = async (what) => { const t = Date.now(); const r = await what(); return { ...r, ms: Date.now() - t }; };

async function openSession(token, over = agent) {
  const init = await request(over, port, 'POST', '/mcp', headers(token), JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  if (!init.headers['mcp-session-id']) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return init.headers['mcp-session-id'];
}

// A GET /mcp of `session` on a raw socket: resolves once its head arrived to
// {status, socket} (the stream held open) or {status, body} (refused, read to
// its end).
function openStream(token, session) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    let opened = false;
    socket.on('error', () => {});
    socket.on('data', (d) => {
      if (opened) return;
      text += d;
      const end = text.indexOf('\r\n\r\n');
      if (end < 0) return;
      const status = Number(text.slice(9, 12));
      if (status === 200) { opened = true; resolve({ status, socket }); }
    });
    socket.on('close', () => { if (!opened) resolve({ status: Number(text.slice(9, 12)) || 0, body: text.slice(text.indexOf('\r\n\r\n') + 4) }); });
    socket.write(`GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAccept: text/event-stream\r\nAuthorization: Bearer ${token}\r\n` +
                 `Mcp-Session-Id: ${session}\r\n\r\n`);
  });
}

function form(pathName, fields) {
  const body = new URLSearchParams(fields).toString();
  return request(agent, port, 'POST', pathName, { 'content-type': 'application/x-www-form-urlencoded',
    'content-length': Buffer.byteLength(body) }, body).catch((e) => ({ status: e.code, body: '' }));
}
const get = (pathName) => request(agent, port, 'GET', pathName, {}).catch((e) => ({ status: e.code, body: '' }));

// The service's CPU time so far, user and system, in seconds.
const ticks = Number(process.env.CLK_TCK || 100);
function cpuSeconds() {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

// Writes `bytes` into `socket` as fast as it takes them, until they are all
// taken or the service closes it; resolves to whether it closed (within 5 s
// of the last write), how much the socket took, and when.
function floodInto(socket, bytes) {
  return new Promise((resolve) => {
    const chunk = Buffer.alloc(2 ** 20, 'x');
    const t = Date.now();
    let written = 0;
    let handed = 0;
    let done = false;
    const finish = (ended) => { if (!done) { done = true; resolve({ ended, written, ms: Date.now() - t }); } };
    socket.on('close', () => finish(true));
    const pump = () => {
      while (!done && handed < bytes) {
        handed += chunk.length;
        const more = socket.write(chunk, (err) => { if (!err) written += chunk.length; });
        if (!more) { socket.once('drain', pump); return; }
      }
      if (!done) setTimeout(() => finish(false), 5000);
    };
    pump();
  });
}

async function hold() {
  const before = descriptors();
  const open = [];
  const refused = [];
  const perAccount = [];
  const t0 = Date.now();
  for (const token of tokens) {
    const ids = [];
    for (let i = 0; i < sessions; ++i) ids.push(await openSession(token));
    const streams = await Promise.all(ids.map((id) => openStream(token, id)));
    for (const s of streams) (s.socket ? open : refused).push(s);
    perAccount.push(streams.filter((s) => s.socket).length);
  }
  const rampMs = Date.now() - t0;
  await sleep(200);
  const held = descriptors();
  console.log(`  ${tokens.length * sessions} streams asked in ${rampMs} ms: ${open.length} open ` +
              `(per account ${perAccount.join(' ')}), ${refused.length} refused`);
  const said = {};
  for (const r of refused) said[`${r.status} ${r.body.trim()}`] = (said[`${r.status} ${r.body.trim()}`] || 0) + 1;
  for (const [text, n] of Object.entries(said)) console.log(`  refused ${n} x ${text}`);

  const healthz = await timed(() => get('/healthz'));
  const signIn = await timed(() => form('/login', { email: otherEmail, password: 'bench-password-1' }));
  const refresh = await timed(() => form('/token', { grant_type: 'refresh_token', refresh_token: `${other}-refresh`,
    client_id: 'bench' }));
  const otherSession = await openSession(other);
  const call = await timed(() => request(agent, port, 'POST', '/mcp', headers(other, otherSession), JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } }))
    .catch((e) => ({ status: e.code, body: '' })));
  console.log(`  meanwhile, each on a new connection: /healthz ${healthz.status} in ${healthz.ms} ms; ` +
              `sign-in ${signIn.status} in ${signIn.ms} ms${signIn.headers && signIn.headers.location ? ` (to ${signIn.headers.location})` : ''}; ` +
              `/token refresh ${refresh.status} in ${refresh.ms} ms${refresh.body.includes('"access_token"') ? ' (a new access token)' : ` ${refresh.body}`}; ` +
              `another account's tool call ${call.status} in ${call.ms} ms${call.body.includes('bench@example.com') ? ' (its user)' : ` ${call.body}`}`);
  // What the probes opened (database connections, the pool to YouTrack) stays.
  await sleep(200);
  const probed = descriptors();
  console.log(`  the service's open descriptors: ${before} before the streams, ${held} with them open, ` +
              `${probed} after the probes`);

  // The first account is at its share: a new stream of it waits for a place.
  const waiting = await openSession(tokens[0]);
  const atShare = await openStream(tokens[0], waiting);
  console.log(`  a new stream of the first account while its streams are open: ${atShare.status}`);
  const closedAt = Date.now();
  for (const s of open) s.socket.destroy();
  const served = await timed(() => get('/healthz'));
  let admitted;
  for (;;) {
    admitted = await openStream(tokens[0], waiting);
    if (admitted.status === 200 || Date.now() - closedAt > 30000) break;
    await sleep(5);
  }
  const admittedMs = Date.now() - closedAt;
  // Each closed stream gives back its descriptor; the new stream holds one.
  const expected = probed - open.length + 1;
  let back = descriptors();
  while (back > expected && Date.now() - closedAt < 30000) { await sleep(5); back = descriptors(); }
  const backMs = Date.now() - closedAt;
  console.log(`  after the client closed its ${open.length} streams: a new connection's /healthz ${served.status} ` +
              `${served.ms} ms after; the first account's new stream ${admitted.status} ${admittedMs} ms after; ` +
              `descriptors ${back} (${expected} expected: ${probed} less the closed streams, the new stream's own ` +
              `included) ${backMs} ms after`);
  if (admitted.socket) {
    const bytes = Number(process.env.FLOOD_MB || 300) * 2 ** 20;
    const before = cpuSeconds();
    const flood = await floodInto(admitted.socket, bytes);
    await sleep(200);
    const spent = cpuSeconds() - before;
    console.log(`  a client writing ${bytes / 2 ** 20} MB into its open stream's connection: ` +
                (flood.ended ? `the stream ended ${flood.ms} ms after its first write` : `the stream still open after ${flood.ms} ms`) +
                `, ${(flood.written / 2 ** 20).toFixed(1)} MB taken by the socket by then; ` +
                `the service's CPU meanwhile ${spent.toFixed(2)} s`);
    admitted.socket.destroy();
  }
}

// `count` initializes of the accounts of `pool` in turn, `clients` at a time
// on kept connections, or until `until()` when given; how long they took and
// how many were made.
async function initializes(pool, count, until = null, clients = 8) {
  const kept = new http.Agent({ keepAlive: true, maxSockets: clients });
  let next = 0;
  const t0 = Date.now();
  await Promise.all(Array.from({ length: clients }, async () => {
    while (until ? !until() : next < count) await openSession(pool[next++ % pool.length], kept);
  }));
  kept.destroy();
  return { ms: Date.now() - t0, made: next };
}

async function store() {
  const tenth = tokens.slice(0, Math.max(1, Math.floor(tokens.length / 10)));
  const few = tenth.length * sessions;
  const all = tokens.length * sessions;
  const filled = await initializes(tenth, few);
  const atFew = await initializes(tenth, 2000);
  const filledAll = await initializes(tokens.slice(tenth.length), all - few);
  const atAll = await initializes(tokens, 2000);
  console.log(`  ${few} sessions opened in ${filled.ms} ms; 2000 initializes at ${few} sessions: ${atFew.ms} ms`);
  console.log(`  ${all - few} more opened in ${filledAll.ms} ms; 2000 initializes at ${all} sessions: ${atAll.ms} ms ` +
              `(${(atAll.ms / atFew.ms).toFixed(2)}x)`);
  // Probed from a thread of its own, so that the openers' answers do not
  // wait on the same loop as the probe's.
  const session = await openSession(other);
  const listing = { method: 'POST', path: '/mcp', headers: headers(other, session),
                    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' }) };
  const alone = startProbe(port, listing);
  await sleep(5000);
  const quiet = await alone.stop();
  let done = false;
  const beside = startProbe(port, listing);
  const opening = initializes(tokens, 0, () => done);
  await sleep(5000);
  const busy = await beside.stop();
  done = true;
  const opened = await opening;
  console.log(`  another account's tools/list every 10 ms at ${all} sessions, nobody opening sessions: ${summary(quiet)}`);
  console.log(`  the same while 8 clients opened ${opened.made} sessions in ${opened.ms} ms: ${summary(busy)} ` +
              `(p50 ${(percentile(busy, 0.5) / percentile(quiet, 0.5)).toFixed(2)}x)`);
}

// Resolves to the time `socket` closed, or to null after `limit` ms.
function closing(socket, limit) {
  return new Promise((resolve) => {
    if (socket.destroyed) { resolve(Date.now()); return; }
    const timer = setTimeout(() => resolve(null), limit);
    socket.on('close', () => { clearTimeout(timer); resolve(Date.now()); });
  });
}

async function ended() {
  const actions = process.env.ACTIONS.split(',');
  const ids = process.env.ACCOUNT_IDS.split(',');
  const cookies = (process.env.COOKIES || '').split(',');
  const ytTokens = process.env.YT_TOKENS.split(',');
  const yt = await hungYouTrack(Number(process.env.HUNG_PORT));
  const rows = [];
  for (let i = 0; i < actions.length; ++i) {
    const action = actions[i];
    const session = await openSession(tokens[i]);
    const stream = await openStream(tokens[i], session);
    if (!stream.socket) throw new Error(`the stream was refused: ${stream.status} ${stream.body}`);
    const reached = () => yt.journal.filter((r) => r.token === ytTokens[i]).length;
    const body = JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } });
    const call = exchangeRaw(port, `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n` +
      `Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\nAuthorization: Bearer ${tokens[i]}\r\n` +
      `Mcp-Session-Id: ${session}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`)
      .then((answer) => ({ answer, at: Date.now() }));
    while (reached() === 0) await sleep(5);
    const self = action === 'self-delete';
    const fields = self ? { password: 'bench-password-1' } : { account_id: ids[i], ...(action === 'delete' ? { confirm: 'yes' } : {}) };
    const formBody = new URLSearchParams(fields).toString();
    const sentAt = Date.now();
    const streamEnd = closing(stream.socket, 40000);
    const page = await request(agent, port, 'POST', self ? '/account/delete' : `/admin/accounts/${action}`, {
      'content-type': 'application/x-www-form-urlencoded', 'content-length': Buffer.byteLength(formBody),
      cookie: `orvane_web_session=${self ? cookies[i] : process.env.ADMIN_COOKIE}` }, formBody);
    const pageMs = Date.now() - sentAt;
    const streamAt = await streamEnd;
    const answered = await Promise.race([call, sleep(40000).then(() => null)]);
    const said = (page.body.match(/<p class="primary">([^<]*)</) || [])[1] || page.headers.location || '';
    rows.push({ action, sentAt, line: `  ${action}: the page ${page.status} in ${pageMs} ms (${said.trim()}); the stream ` +
      (streamAt ? `ended ${streamAt - sentAt} ms after the form was sent` : 'still open 40 s after the form was sent') +
      '; the call ' + (answered ? `answered ${answered.at - sentAt} ms after: ${answered.answer.slice(answered.answer.indexOf('\r\n\r\n') + 4)}`
                                : 'unanswered 40 s after') });
    stream.socket.destroy();
  }
  await sleep(12000);
  for (const [i, row] of rows.entries()) {
    const after = yt.journal.filter((r) => r.token === ytTokens[i] && r.at >= row.sentAt).length;
    console.log(`${row.line}; YouTrack requests with the account's token after the form was sent: ${after}`);
  }
}

const rounds = { hold, store, ended };
rounds[process.env.ROUND || 'hold']().then(() => { agent.destroy(); process.exit(0); })
  .catch((e) => { console.error(e); process.exit(1); });
