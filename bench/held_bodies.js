// Request bodies that take the service's room without finishing, and what
// it still serves meanwhile; prints, for one SCENARIO, the answers and the
// service's peak resident memory (VmHWM of its process):
//   chunked   COUNT (1000) connections each POST /mcp a chunked body of SIZE
//             (4 MB) in 64 KiB chunks, held one chunk short of its end,
//             without a token (AUTH=none) or with the account's (AUTH=token);
//   heads     32 heads declaring 4 MiB that send nothing;
//   streams   32 GET /mcp event streams of the account, each carrying a 4 MiB
//             body, held open;
//   fields    COUNT (900) unfinished heads of FIELDS (15,000) empty fields
//             (`a:` lines) to /healthz, then WHOLE (300) whole heads of as
//             many fields declaring a 4 MiB body, one byte of it sent;
// and meanwhile /healthz, a sign-in (a wrong password: 401) and, for
// streams, a tool call of another account.
const net = require('net');
const { exchangeRaw, memoryOf } = require('./probe');

const [port, token, pid, otherToken] = [Number(process.argv[2]), process.argv[3], process.argv[4], process.argv[5]];
const scenario = process.env.SCENARIO || 'chunked';
const count = Number(process.env.COUNT || 1000);
const size = Number(process.env.SIZE || 4000000);
const auth = process.env.AUTH || 'none';
const MiB4 = 4 * 1024 * 1024;

const memory = (field) => memoryOf(pid, field);
const statusOf = (answer) => (answer.startsWith('HTTP/1.1 ') ? answer.slice(9, 12) : 'none');
const mcpHead = (bearer) => `POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n` +
  `Accept: application/json, text/event-stream\r\n${bearer ? `Authorization: Bearer ${bearer}\r\n` : ''}`;

// A connection that sends `parts` in turn and keeps what it is answered;
// `settled` resolves once the service closed it or every part was written.
function held(parts) {
  const c = { answer: '', closed: false, socket: net.connect(port, '127.0.0.1') };
  c.socket.on('data', (d) => { c.answer += d.toString('latin1'); });
  c.socket.on('error', (e) => { c.error = e.code; });
  c.settled = new Promise((resolve) => {
    c.socket.on('close', () => { c.closed = true; resolve(); });
    const next = (i) => {
      if (c.closed) return;
      if (i === parts.length) { resolve(); return; }
      c.socket.write(parts[i], () => next(i + 1));
    };
    next(0);
  });
  return c;
}

const exchange = (raw) => exchangeRaw(port, raw);

function form(path, body) {
  return `POST ${path} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n` +
    `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
}
const json = (bearer, session, body) => `${mcpHead(bearer)}Connection: close\r\n` +
  `${session ? `Mcp-Session-Id: ${session}\r\n` : ''}Content-Length: ${body.length}\r\n\r\n${body}`;

async function openSession(bearer) {
  const init = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  return /mcp-session-id: (\w+)/i.exec(await exchange(json(bearer, null, init)))[1];
}

async function meanwhile(label) {
  const health = await exchange('GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n');
  const signIn = await exchange(form('/login', 'email=bench%40example.com&password=wrong'));
  console.log(`  ${label}: /healthz ${statusOf(health)}, sign-in ${statusOf(signIn)} (a wrong password: 401)`);
}

function tally(connections) {
  const answers = {};
  for (const c of connections) {
    const answer = c.answer ? statusOf(c.answer) : `no answer${c.error ? ` (${c.error})` : ''}`;
    const key = c.closed ? `${answer} and closed` : (c.answer ? `${answer}, open` : 'held open');
    answers[key] = (answers[key] || 0) + 1;
  }
  return Object.entries(answers).map(([s, n]) => `${n} x ${s}`).join(', ');
}

(async () => {
  console.log(`  before: ${memory('VmRSS')} MB resident`);
  let connections = [];
  if (scenario === 'chunked') {
    const chunk = Buffer.concat([Buffer.from(`10000\r\n`), Buffer.alloc(65536, ' '), Buffer.from('\r\n')]);
    const chunks = Math.ceil(size / 65536);
    const head = Buffer.from(`${mcpHead(auth === 'token' ? token : null)}Transfer-Encoding: chunked\r\n\r\n`);
    // All but the last chunk, nor the end of the body.
    for (let i = 0; i < count; ++i) connections.push(held([head, ...Array(chunks - 1).fill(chunk)]));
    await Promise.all(connections.map((c) => c.settled));
    console.log(`  ${count} chunked POST /mcp of ${size} bytes (${auth === 'token' ? 'with a token' : 'no token'}): ${tally(connections)}`);
    await meanwhile('at once');
    // A refused connection is closed once its refusal has drained (1 to 2 s);
    // until then the ones refused may fill the service's connection cap.
    await new Promise((r) => setTimeout(r, 3000));
    console.log(`  3 s later: ${tally(connections)}`);
    await meanwhile('3 s later');
  } else if (scenario === 'heads') {
    for (let i = 0; i < 32; ++i) connections.push(held([form('/login', '').replace('Content-Length: 0', `Content-Length: ${MiB4}`)]));
    await Promise.all(connections.map((c) => c.settled));
    await new Promise((r) => setTimeout(r, 200));
    console.log(`  32 heads declaring 4 MiB, nothing sent: ${tally(connections)}`);
    await meanwhile('meanwhile');
  } else if (scenario === 'fields') {
    const fields = Number(process.env.FIELDS || 15000);
    const whole = Number(process.env.WHOLE || 300);
    const lines = 'a:\r\n'.repeat(fields);
    const unfinished = `GET /healthz HTTP/1.1\r\nHost: localhost\r\n${lines}`;
    for (let i = 0; i < count; ++i) connections.push(held([unfinished]));
    await Promise.all(connections.map((c) => c.settled));
    await new Promise((r) => setTimeout(r, 200));
    console.log(`  ${count} unfinished heads of ${fields} empty fields to /healthz: ${tally(connections)}`);
    const refusal = connections.find((c) => c.answer);
    if (refusal) console.log(`  for example: ${JSON.stringify(refusal.answer.split('\r\n\r\n')[1])}`);
    await meanwhile('meanwhile');
    const declared = `POST /healthz HTTP/1.1\r\nHost: localhost\r\nContent-Length: ${MiB4}\r\n${lines}\r\nx`;
    const bodies = [];
    for (let i = 0; i < whole; ++i) bodies.push(held([declared]));
    await Promise.all(bodies.map((c) => c.settled));
    await new Promise((r) => setTimeout(r, 200));
    console.log(`  ${whole} whole heads of ${fields} fields declaring 4 MiB, one byte sent: ${tally(bodies)}`);
    await meanwhile('meanwhile');
    connections.push(...bodies);
  } else if (scenario === 'streams') {
    const body = Buffer.alloc(MiB4, ' ');
    for (let i = 0; i < 32; ++i) {
      const session = await openSession(token);
      const c = held([`GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\nAuthorization: Bearer ${token}\r\n` +
                      `Mcp-Session-Id: ${session}\r\nContent-Length: ${body.length}\r\n\r\n`, body]);
      await c.settled;
      while (!c.closed && !c.answer.includes('\r\n\r\n')) await new Promise((r) => setTimeout(r, 5));
      connections.push(c);
    }
    console.log(`  32 GET /mcp event streams with a 4 MiB body each: ${tally(connections)}`);
    const session = await openSession(otherToken);
    const call = await exchange(json(otherToken, session,
      JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'get_current_user', arguments: {} } })));
    console.log(`  another account's tool call: ${statusOf(call)}`);
    await meanwhile('meanwhile');
  }
  console.log(`  peak resident memory: ${memory('VmHWM')} MB; now: ${memory('VmRSS')} MB`);
  for (const c of connections) c.socket.destroy();
})().catch((e) => { console.error(e); process.exit(1); });
