// ROUNDS rounds of COUNT authenticated POSTs to /mcp at once, each a JSON
// body of SIZE bytes, while /healthz is probed; prints the answers by
// status, the probes' p50/p99 and the service's peak resident memory
// (VmHWM of its process). SHAPE "array" sends [1,1,...]; "call" a tools/call
// whose arguments hold that array.
const fs = require('fs');
const http = require('http');
const { request, startProbe, summary } = require('./probe');

const [port, token, pid] = [Number(process.argv[2]), process.argv[3], process.argv[4]];
const rounds = Number(process.env.ROUNDS || 3);
const count = Number(process.env.COUNT || 16);
const size = Number(process.env.SIZE || 4 * 1024 * 1024);
const shape = process.env.SHAPE || 'array';

function ones(bytes) {
  const body = Buffer.alloc(bytes, ',1');
  body[0] = '['.charCodeAt(0);
  body[1] = '1'.charCodeAt(0);
  body[bytes - 1] = ']'.charCodeAt(0);
  if (body[bytes - 2] === ','.charCodeAt(0)) body[bytes - 2] = ' '.charCodeAt(0);
  return body;
}
function body() {
  if (shape === 'array') return ones(size);
  const head = Buffer.from('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_current_user","arguments":{"a":');
  const tail = Buffer.from('}}}');
  return Buffer.concat([head, ones(size - head.length - tail.length), tail]);
}
const memory = (field) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field));
  return Math.round(Number(line.split(/\s+/)[1]) / 1024);
};

(async () => {
  const payload = body();
  const headers = { 'content-type': 'application/json', accept: 'application/json', authorization: `Bearer ${token}`,
                    'content-length': payload.length };
  const probe = startProbe(port);
  await new Promise((r) => setTimeout(r, 100));
  console.log(`  before: ${memory('VmRSS')} MB resident`);
  const statuses = {};
  const start = process.hrtime.bigint();
  for (let round = 0; round < rounds; ++round) {
    const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
    const answers = await Promise.all(Array.from({ length: count }, () =>
      request(agent, port, 'POST', '/mcp', headers, payload)));
    for (const a of answers) {
      const key = a.status === 503 ? `503 (retry-after ${a.headers['retry-after']})` : String(a.status);
      statuses[key] = (statuses[key] || 0) + 1;
    }
    agent.destroy();
  }
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  await new Promise((r) => setTimeout(r, 100));
  const sorted = await probe.stop();
  console.log(`  ${rounds} rounds of ${count} x ${size} bytes (${shape}) in ${wall.toFixed(2)} s; answers: ` +
              Object.entries(statuses).map(([s, n]) => `${n} x ${s}`).join(', '));
  console.log(`  /healthz meanwhile: ${summary(sorted)}`);
  console.log(`  peak resident memory: ${memory('VmHWM')} MB; after: ${memory('VmRSS')} MB`);
})().catch((e) => { console.error(e); process.exit(1); });
