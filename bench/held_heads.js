// Request heads held against `mcp serve`, the round named by ROUND:
//   anonymous  PORT PID   CONNECTIONS (300) connections each send an
//     unfinished head of 63,936 bytes to /healthz (its end never sent); then
//     /healthz on a new connection. Prints how the held heads were answered,
//     the new connection's answer and time, and the service's memory.
//   accounts  PORT PID TOKENS OTHER OTHER_EMAIL   each account of TOKENS in
//     turn opens SESSIONS (100) sessions with an event stream each, then
//     sends CALLS (220) tool calls at once that wait on the YouTrack at
//     HUNG_PORT (this script's, which never answers); every stream and call
//     with a head of 30 KiB in 100 field lines. Meanwhile OTHER's tool call
//     (its YouTrack answers), a sign-in of OTHER_EMAIL and /healthz, each on
//     a new connection with a head of its own size.
//   small  PORT PID TOKEN FRESH EMAIL   CONNECTIONS (860) connections each
//     send an unfinished head of HEAD_BYTES (4,096) bytes to /healthz; then,
//     while they hold them, TOKEN's tool call on a connection kept from
//     before them and on a new one, FRESH's first call, the sign-in page, a
//     sign-in of EMAIL and /healthz.
const http = require('http');
const net = require('net');
const { hungYouTrack, memoryOf, request } = require('./probe');

const port = Number(process.argv[2]);
const pid = Number(process.argv[3]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const timed = async (what) => { const t = Date.now(); const r = await what(); return { ...r, ms: Date.now() - t }; };

// `raw` on a connection of its own: resolves with {status, body} once the
// service closes it, or after `wait` ms with {status (0 before a head),
// open: true, socket} for a request still waiting or a stream still open.
function exchange(raw, wait) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    let done = false;
    const finish = (answer) => { if (!done) { done = true; clearTimeout(timer); resolve(answer); } };
    const timer = setTimeout(() => finish({ status: Number(text.slice(9, 12)) || 0, open: true, socket }), wait);
    socket.on('data', (d) => { text += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => finish({ status: Number(text.slice(9, 12)) || 0, body: text.slice(text.indexOf('\r\n\r\n') + 4) }));
    socket.write(raw);
  });
}

// A head of `bytes` bytes in 100 field lines: `lines` (the request line and
// its own fields), then padding fields up to 100.
function paddedHead(lines, bytes = 30 * 1024) {
  const pads = 100 - (lines.length - 1);
  const fixed = lines.join('\r\n').length + 2 + pads * ('X-Pad-00: '.length + 2) + 2;
  const width = Math.floor((bytes - fixed) / pads);
  let head = lines.join('\r\n') + '\r\n';
  for (let i = 0; i < pads; ++i) {
    const extra = i === 0 ? bytes - fixed - width * pads : 0;
    head += `X-Pad-${String(i).padStart(2, '0')}: ${'v'.repeat(width + extra)}\r\n`;
  }
  return head + '\r\n';
}

// How the answers came, by status and sentence.
function tally(answers) {
  const said = {};
  for (const a of answers) {
    const key = a.open ? (a.status ? `${a.status}, still open` : 'no answer, still waiting') :
      `${a.status} ${a.body.replace(/^[0-9a-f]+\r\n/, '').trim().slice(0, 150)}`;
    said[key] = (said[key] || 0) + 1;
  }
  return Object.entries(said).map(([text, n]) => `    ${n} x ${text}`).join('\n');
}

async function anonymous() {
  const count = Number(process.env.CONNECTIONS || 300);
  const prefix = `GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Big: `;
  const unfinished = prefix + 'a'.repeat(63936 - prefix.length);
  const before = memoryOf(pid, 'VmRSS');
  const held = await Promise.all(Array.from({ length: count }, () => exchange(unfinished, 3000)));
  console.log(`  ${count} unfinished heads of ${unfinished.length} bytes, after 3 s:\n${tally(held)}`);
  const healthz = await timed(() => request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code, body: '' })));
  const big = await timed(() => exchange(`GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n` +
    `X-Some: ${'b'.repeat(2000)}\r\n\r\n`, 10000));
  console.log(`  meanwhile, each on a new connection: /healthz ${healthz.status} ${healthz.body} in ${healthz.ms} ms; ` +
              `/healthz with a head of 2 KiB ${big.status} in ${big.ms} ms`);
  console.log(`  resident memory: ${before} MB before, ${memoryOf(pid, 'VmRSS')} MB with the heads held, ` +
              `peak ${memoryOf(pid, 'VmHWM')} MB`);
  for (const h of held) if (h.socket) h.socket.destroy();
}

async function accounts() {
  const tokens = process.argv[4].split(',');
  const [other, otherEmail] = [process.argv[5], process.argv[6]];
  const sessions = Number(process.env.SESSIONS || 100);
  const calls = Number(process.env.CALLS || 220);
  const yt = await hungYouTrack(Number(process.env.HUNG_PORT));
  const jsonHeaders = (token, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
    authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });
  const openSession = async (token) => {
    const init = await request(agent, port, 'POST', '/mcp', jsonHeaders(token), JSON.stringify({ jsonrpc: '2.0', id: 0,
      method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
    if (!init.headers['mcp-session-id']) throw new Error(`initialize failed: ${init.status} ${init.body}`);
    return init.headers['mcp-session-id'];
  };
  const host = `Host: 127.0.0.1:${port}`;
  const stream = (token, session) => paddedHead([`GET /mcp HTTP/1.1`, host, 'Accept: text/event-stream',
    `Authorization: Bearer ${token}`, `Mcp-Session-Id: ${session}`]);
  const call = (token, session, id) => {
    const body = JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } });
    return paddedHead([`POST /mcp HTTP/1.1`, host, 'Content-Type: application/json',
      'Accept: application/json, text/event-stream', `Authorization: Bearer ${token}`, `Mcp-Session-Id: ${session}`,
      `Content-Length: ${Buffer.byteLength(body)}`]) + body;
  };
  const before = memoryOf(pid, 'VmRSS');
  const open = [];
  for (const [n, token] of tokens.entries()) {
    const ids = [];
    for (let i = 0; i < sessions; ++i) ids.push(await openSession(token));
    const streams = await Promise.all(ids.map((id) => exchange(stream(token, id), 3000)));
    const waiting = await Promise.all(Array.from({ length: calls }, (_, i) => exchange(call(token, ids[0], i + 1), 3000)));
    for (const a of [...streams, ...waiting]) if (a.socket) open.push(a.socket);
    console.log(`  account ${n + 1}: ${streams.length} streams asked:\n${tally(streams)}\n` +
                `  and ${calls} calls asked:\n${tally(waiting)}`);
  }
  const healthz = await timed(() => request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code, body: '' })));
  const signIn = await timed(() => {
    const body = new URLSearchParams({ email: otherEmail, password: 'bench-password-1' }).toString();
    return request(agent, port, 'POST', '/login', { 'content-type': 'application/x-www-form-urlencoded',
      'content-length': Buffer.byteLength(body) }, body).catch((e) => ({ status: e.code, body: '' }));
  });
  const otherSession = await openSession(other);
  const otherCall = await timed(() => request(agent, port, 'POST', '/mcp', jsonHeaders(other, otherSession), JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } }))
    .catch((e) => ({ status: e.code, body: '' })));
  console.log(`  meanwhile, each on a new connection: /healthz ${healthz.status} in ${healthz.ms} ms; ` +
              `sign-in ${signIn.status} in ${signIn.ms} ms${signIn.headers && signIn.headers.location ? ` (to ${signIn.headers.location})` : ''}; ` +
              `another account's tool call ${otherCall.status} in ${otherCall.ms} ms` +
              `${otherCall.body.includes('bench@example.com') ? ' (its user)' : ` ${otherCall.body.slice(0, 200)}`}`);
  console.log(`  resident memory: ${before} MB before, ${memoryOf(pid, 'VmRSS')} MB with them held, peak ${memoryOf(pid, 'VmHWM')} MB`);
  for (const s of open) s.destroy();
  for (const s of yt.sockets) s.destroy();
}

// Many connections not signed in each holding a small unfinished head, and
// meanwhile what accounts and browsers ask: each must be answered.
async function small() {
  const [token, fresh, email] = [process.argv[4], process.argv[5], process.argv[6]];
  const count = Number(process.env.CONNECTIONS || 860);
  const bytes = Number(process.env.HEAD_BYTES || 4096);
  const prefix = `GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Big: `;
  const unfinished = prefix + 'a'.repeat(bytes - prefix.length);
  const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const jsonHeaders = (bearer, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
    authorization: `Bearer ${bearer}`, ...(session ? { 'mcp-session-id': session } : {}) });
  const rpc = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
  const initialize = (via, bearer) => request(via, port, 'POST', '/mcp', jsonHeaders(bearer), rpc(0, 'initialize',
    { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } }));
  const call = (via, bearer, session, id) => timed(() => request(via, port, 'POST', '/mcp', jsonHeaders(bearer, session),
    rpc(id, 'tools/call', { name: 'get_current_user', arguments: {} })).catch((e) => ({ status: e.code, body: '' })));
  // The kept connection: opened, and a first call answered, before the heads come.
  const keptSession = (await initialize(kept, token)).headers['mcp-session-id'];
  const first = await call(kept, token, keptSession, 1);
  const before = memoryOf(pid, 'VmRSS');
  const held = await Promise.all(Array.from({ length: count }, () => exchange(unfinished, 3000)));
  console.log(`  ${count} unfinished heads of ${unfinished.length} bytes, after 3 s:\n${tally(held)}`);
  const sockets = Object.values(kept.freeSockets).flat();
  const onKept = await call(kept, token, keptSession, 2);
  const reused = sockets.length === 1 && Object.values(kept.freeSockets).flat()[0] === sockets[0];
  const newSession = (await initialize(agent, token)).headers['mcp-session-id'];
  const onNew = await call(agent, token, newSession, 3);
  const freshSession = (await initialize(agent, fresh)).headers['mcp-session-id'];
  const freshCall = await call(agent, fresh, freshSession, 1);
  const loginPage = await timed(() => request(agent, port, 'GET', '/login', {}).catch((e) => ({ status: e.code, body: '' })));
  const signIn = await timed(() => {
    const body = new URLSearchParams({ email, password: 'bench-password-1' }).toString();
    return request(agent, port, 'POST', '/login', { 'content-type': 'application/x-www-form-urlencoded',
      'content-length': Buffer.byteLength(body) }, body).catch((e) => ({ status: e.code, body: '' }));
  });
  const healthz = await timed(() => request(agent, port, 'GET', '/healthz', {}).catch((e) => ({ status: e.code, body: '' })));
  const said = (r) => `${r.status} in ${r.ms} ms${r.body.includes('bench@example.com') ? ' (its user)' : ` ${r.body.slice(0, 160)}`}`;
  console.log(`  before the heads, the account's call on a kept connection: ${said(first)}`);
  console.log(`  meanwhile: the account's call on that kept connection${reused ? '' : ' (NOT reused)'}: ${said(onKept)}`);
  console.log(`             the account's call on a new connection: ${said(onNew)}`);
  console.log(`             a fresh account's first call: ${said(freshCall)}`);
  console.log(`             the sign-in page: ${loginPage.status} in ${loginPage.ms} ms; a sign-in: ${signIn.status} in ` +
              `${signIn.ms} ms${signIn.headers && signIn.headers.location ? ` (to ${signIn.headers.location})` : ''}; ` +
              `/healthz: ${healthz.status} ${healthz.body} in ${healthz.ms} ms`);
  console.log(`  resident memory: ${before} MB before, ${memoryOf(pid, 'VmRSS')} MB with the heads held, ` +
              `peak ${memoryOf(pid, 'VmHWM')} MB`);
  for (const h of held) if (h.socket) h.socket.destroy();
  kept.destroy();
}

({ accounts, small }[process.env.ROUND] || anonymous)()
  .then(() => process.exit(0))
  .catch((e) => { console.error(e); process.exit(1); });
