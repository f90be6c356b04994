// Bodies held part way after whole ones: ROUNDS (100) rounds of 8 whole
// 4 MiB POST /healthz one after another, then 8 connections that each send a
// body's head and hold it: FRAMING=length declares 4 MiB and sends one byte,
// FRAMING=chunked sends one chunk of 130 KiB. The held connections stay
// open to the end. Prints the answers, /healthz of each round, and the
// service's peak resident memory (VmHWM).
const net = require('net');
const { exchangeRaw, memoryOf } = require('./probe');

const [port, pid] = [Number(process.argv[2]), process.argv[3]];
const rounds = Number(process.env.ROUNDS || 100);
const framing = process.env.FRAMING || 'length';
const MiB4 = 4 * 1024 * 1024;

const memory = (field) => memoryOf(pid, field);
const statusOf = (answer) => (answer.startsWith('HTTP/1.1 ') ? answer.slice(9, 12) : 'none');

const exchange = (raw) => exchangeRaw(port, raw);

function held(raw) {
  const c = { answer: '', closed: false, socket: net.connect(port, '127.0.0.1') };
  c.socket.on('data', (d) => { c.answer += d.toString('latin1'); });
  c.socket.on('error', (e) => { c.error = e.code; });
  c.socket.on('close', () => { c.closed = true; });
  c.socket.write(raw);
  return c;
}

const head = (framingLines) => `POST /healthz HTTP/1.1\r\nHost: localhost\r\n${framingLines}\r\n`;
const whole = Buffer.concat([Buffer.from(head(`Connection: close\r\nContent-Length: ${MiB4}\r\n`)), Buffer.alloc(MiB4, 'x')]);
const heldBody = framing === 'length'
  ? Buffer.from(head(`Content-Length: ${MiB4}\r\n`) + 'a')
  : Buffer.concat([Buffer.from(head('Transfer-Encoding: chunked\r\n') + `${(130 * 1024).toString(16)}\r\n`),
                   Buffer.alloc(130 * 1024, 'a'), Buffer.from('\r\n')]);

function count(map, key) { map[key] = (map[key] || 0) + 1; }
const text = (map) => Object.entries(map).map(([k, n]) => `${n} x ${k}`).join(', ');

(async () => {
  console.log(`  before: ${memory('VmRSS')} MB resident`);
  const connections = [];
  const wholes = {}, health = {};
  for (let round = 0; round < rounds; ++round) {
    for (let i = 0; i < 8; ++i) count(wholes, statusOf(await exchange(whole)));
    for (let i = 0; i < 8; ++i) connections.push(held(heldBody));
    await new Promise((r) => setTimeout(r, 20));
    count(health, statusOf(await exchange('GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n')));
  }
  await new Promise((r) => setTimeout(r, 500));
  const heldAnswers = {};
  for (const c of connections) count(heldAnswers, c.answer ? `${statusOf(c.answer)}${c.closed ? ' and closed' : ''}` : (c.closed ? 'closed unanswered' : 'held open'));
  console.log(`  ${rounds} rounds (${framing === 'length' ? 'one byte of 4 MiB' : '130 KiB chunked'} held)`);
  console.log(`  whole 4 MiB POST /healthz: ${text(wholes)} (405: read and answered)`);
  console.log(`  held bodies: ${text(heldAnswers)}`);
  console.log(`  /healthz each round: ${text(health)}`);
  console.log(`  peak resident memory: ${memory('VmHWM')} MB; now: ${memory('VmRSS')} MB`);
  for (const c of connections) c.socket.destroy();
})().catch((e) => { console.error(e); process.exit(1); });
