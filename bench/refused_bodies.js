// CONCURRENCY clients for DURATION seconds, each sending one request after
// another of: a whole 4 MiB body with the account's token, 4 MiB refused
// from the head without a token (401), a declared 5 MiB (413), 4 MiB with
// Expect: 100-continue, 4 MiB cut off part way, and chunked 4 MB held one
// chunk short of its end for a while (with the token and without); prints the answers by
// status and the service's open descriptors (ls /proc/PID/fd) at the start,
// every 10 s, 1 s after the load and 20 s after it.
const fs = require('fs');
const net = require('net');

const [port, token, pid] = [Number(process.argv[2]), process.argv[3], process.argv[4]];
const duration = Number(process.env.DURATION || 60) * 1000;
const concurrency = Number(process.env.CONCURRENCY || 48);
const MiB4 = 4 * 1024 * 1024;
const body = Buffer.alloc(MiB4, ' ');

// How many, and of which kinds (sockets, eventfds, files...).
const descriptors = () => {
  const kinds = {};
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let target = '?';
    try { target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/:\[\d+\]$/, '').replace(/^\/.*/, 'file'); } catch {}
    kinds[target] = (kinds[target] || 0) + 1;
  }
  const total = Object.values(kinds).reduce((a, b) => a + b, 0);
  return `${total} (${Object.entries(kinds).map(([k, n]) => `${n} ${k}`).join(', ')})`;
};
const head = (bearer, length, extra = '') => `POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n` +
  'Content-Type: application/json\r\n' +
  `Accept: application/json, text/event-stream\r\n${bearer ? `Authorization: Bearer ${bearer}\r\n` : ''}` +
  `Content-Length: ${length}\r\n${extra}\r\n`;
const kinds = {
  whole: () => [head(token, MiB4), body],
  no_token: () => [head(null, MiB4), body],
  too_large: () => [head(token, 5 * 1024 * 1024), body],
  continue: () => [head(token, MiB4, 'Expect: 100-continue\r\n'), body],
  cut: () => [head(token, MiB4), body.subarray(0, MiB4 / 2)],
  held: () => [chunkedHead(token), heldChunks],
  held_anonymous: () => [chunkedHead(null), heldChunks],
};
// A chunked 4 MB body one 64 KiB chunk short of its end, left for HELD (2) s
// before the client goes.
function chunkedHead(bearer) {
  return head(bearer, 0).replace('Content-Length: 0\r\n', 'Transfer-Encoding: chunked\r\n');
}
const chunk = Buffer.concat([Buffer.from('10000\r\n'), Buffer.alloc(65536, ' '), Buffer.from('\r\n')]);
const heldChunks = Buffer.concat(Array(Math.ceil(4000000 / 65536) - 1).fill(chunk));
const heldFor = Number(process.env.HELD || 2) * 1000;
const names = Object.keys(kinds);

// One request on a connection of its own; its status once the service
// closed the connection (or the client cut it).
function once(kind) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.on('data', (d) => { answer += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => resolve(answer.startsWith('HTTP/1.1 ') ? answer.replace(/^HTTP\/1\.1 100[^\n]*\n\r\n/, '').slice(9, 12) : 'none'));
    const [first, rest] = kinds[kind]();
    socket.write(first);
    socket.write(rest, () => {
      if (kind === 'cut') socket.destroy();
      if (kind.startsWith('held')) setTimeout(() => socket.destroy(), heldFor);
    });
  });
}

(async () => {
  const statuses = {};
  console.log(`  start: ${descriptors()} descriptors`);
  const end = Date.now() + duration;
  const sampler = setInterval(() => console.log(`  during: ${descriptors()} descriptors`), 10000);
  await Promise.all(Array.from({ length: concurrency }, async (_, i) => {
    for (let n = i; Date.now() < end; ++n) {
      const kind = names[n % names.length];
      const status = await once(kind);
      const key = `${kind} ${status}`;
      statuses[key] = (statuses[key] || 0) + 1;
    }
  }));
  clearInterval(sampler);
  console.log(`  answers: ${Object.entries(statuses).map(([s, n]) => `${n} x ${s}`).join(', ')}`);
  await new Promise((r) => setTimeout(r, 1000));
  console.log(`  1 s after: ${descriptors()} descriptors`);
  await new Promise((r) => setTimeout(r, 19000));
  console.log(`  20 s after: ${descriptors()} descriptors`);
  if (process.env.HOLD) { console.log(`  service pid ${pid}: inspect now`); await new Promise((r) => setTimeout(r, Number(process.env.HOLD) * 1000)); }
})().catch((e) => { console.error(e); process.exit(1); });
