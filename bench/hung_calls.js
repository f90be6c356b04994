// Tool calls that wait on a YouTrack that never answers, each carrying a
// large params._meta of {"a":[{},{},...]} that the tool does not read:
//   hosted PORT TOKEN PID YT_PORT   COUNT POSTs of SIZE bytes to `mcp serve`
//                                    (its YouTrack, at YT_PORT, is this script's);
//   stdio ORVANE YT_PORT HOME        COUNT lines of SIZE bytes to `mcp stdio`.
// Listens on YT_PORT itself: a TCP listener that accepts and never answers.
// Once every call is waiting on it, prints the peak resident memory (VmHWM)
// of the server and, for the hosted one, /healthz meanwhile.
const fs = require('fs');
const http = require('http');
const { spawn } = require('child_process');
const { hungYouTrack, request, startProbe, summary } = require('./probe');

const mode = process.argv[2];
const count = Number(process.env.COUNT || 64);
const size = Number(process.env.SIZE || 1024 * 1024);

// A tools/call of get_current_user, id `id`, of `size` bytes.
function call(id) {
  const head = Buffer.from(`{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"get_current_user",` +
                           '"arguments":{},"_meta":{"a":[');
  const tail = Buffer.from(']}}}');
  const n = Math.max(1, Math.floor((size - head.length - tail.length + 1) / 3));
  const items = Buffer.alloc(n * 3 - 1, '{},');
  return Buffer.concat([head, items, tail]);
}
const memory = (pid, field) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field));
  return Math.round(Number(line.split(/\s+/)[1]) / 1024);
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function untilAllWait(yt, pid) {
  const deadline = Date.now() + 120000;
  while (yt.requests < count && Date.now() < deadline) await sleep(50);
  if (yt.requests < count) console.log(`  only ${yt.requests} of ${count} calls reached YouTrack`);
  await sleep(1000);  // settled: nothing more is parsed or freed
  return { rss: memory(pid, 'VmRSS'), peak: memory(pid, 'VmHWM') };
}

async function hosted(port, token, pid, ytPort) {
  const yt = await hungYouTrack(ytPort);
  const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                    authorization: `Bearer ${token}` };
  const init = await request(agent, port, 'POST', '/mcp', headers, JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  const probe = startProbe(port);
  await sleep(100);
  const before = memory(pid, 'VmRSS');
  const statuses = {};
  const requests = [];
  for (let id = 1; id <= count; ++id) {
    const payload = call(id);
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/mcp', agent,
      headers: { ...headers, 'mcp-session-id': session, 'content-length': payload.length } }, (res) => {
      statuses[res.statusCode] = (statuses[res.statusCode] || 0) + 1;
      res.resume();
    });
    req.on('error', () => {});
    req.end(payload);
    requests.push(req);
  }
  const after = await untilAllWait(yt, pid);
  const sorted = await probe.stop();
  const answered = Object.entries(statuses).map(([s, n]) => `${n} x ${s}`).join(', ') || 'none';
  console.log(`  ${count} calls of ${call(1).length} bytes waiting on a hung YouTrack (${yt.requests} reached it); ` +
              `answered meanwhile: ${answered}`);
  console.log(`  /healthz meanwhile: ${summary(sorted)}`);
  console.log(`  resident memory: ${before} MB before, ${after.rss} MB while they wait, peak ${after.peak} MB`);
  for (const req of requests) req.destroy();
  agent.destroy();
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

async function stdio(orvane, ytPort, home) {
  const yt = await hungYouTrack(ytPort);
  const child = spawn(orvane, ['mcp', 'stdio', '--base-url', `http://127.0.0.1:${ytPort}/`], {
    env: { PATH: process.env.PATH, HOME: home, YOUTRACK_TOKEN: 'perm:bench', LOG_FILTER: 'warn' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let answers = 0;
  child.stdout.on('data', (d) => { answers += (d.toString().match(/\n/g) || []).length; });
  const send = (line) => new Promise((r) => (child.stdin.write(line) ? r() : child.stdin.once('drain', r)));
  await send(JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18',
    capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }) + '\n');
  await send('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
  await sleep(200);
  const before = memory(child.pid, 'VmRSS');
  for (let id = 1; id <= count; ++id) await send(Buffer.concat([call(id), Buffer.from('\n')]));
  const after = await untilAllWait(yt, child.pid);
  console.log(`  ${count} lines of ${call(1).length} bytes waiting on a hung YouTrack (${yt.requests} reached it); ` +
              `${answers - 1} answered meanwhile`);
  console.log(`  resident memory: ${before} MB before, ${after.rss} MB while they wait, peak ${after.peak} MB`);
  child.kill('SIGKILL');
  for (const s of yt.sockets) s.destroy();
  process.exit(0);
}

(mode === 'hosted' ? hosted(Number(process.argv[3]), process.argv[4], process.argv[5], Number(process.argv[6]))
                   : stdio(process.argv[3], Number(process.argv[4]), process.argv[5]))
  .catch((e) => { console.error(e); process.exit(1); });
