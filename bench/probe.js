// What the bench clients share: one HTTP request as a promise, a YouTrack
// that never answers, percentiles, and the /healthz probe, every 10 ms on
// one keep-alive connection of its own thread, as a health checker is its
// own process: the time the bench spends writing requests and reading
// answers is not the service's latency.
const http = require('http');
const net = require('net');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

function request(agent, port, method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

// A YouTrack that never answers, on 127.0.0.1:`port`: a TCP listener that
// accepts and never answers. Counts the requests that reached it, and
// journals when each came with which bearer token.
function hungYouTrack(port) {
  const state = { requests: 0, sockets: [], journal: [] };
  const server = net.createServer((socket) => {
    state.sockets.push(socket);
    socket.on('data', (d) => {
      const text = d.toString();
      state.requests += (text.match(/^(GET|POST) /gm) || []).length;
      for (const m of text.matchAll(/^authorization: *bearer (\S+)/gim)) state.journal.push({ at: Date.now(), token: m[1] });
    });
    socket.on('error', () => {});
  });
  server.maxConnections = 100000;
  return new Promise((resolve) => server.listen({ port, host: '127.0.0.1', backlog: 4096 }, () => resolve(state)));
}
function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

// Starts the probe; `stop()` ends it and resolves to the probes' times in ms,
// sorted. `asked` is another request to probe with ({method, path, headers,
// body}), one a 200 answers.
function startProbe(port, asked = { method: 'GET', path: '/healthz', headers: {} }) {
  const probe = new Worker(__filename, { workerData: { port, asked } });
  const probes = new Promise((resolve, reject) => { probe.once('message', resolve); probe.once('error', reject); });
  return { stop: () => { probe.postMessage('stop'); return probes.then((p) => p.sort((a, b) => a - b)); } };
}

function summary(sorted) {
  return `${sorted.length} probes, p50 ${percentile(sorted, 0.5).toFixed(2)} ms, ` +
         `p99 ${percentile(sorted, 0.99).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

if (!isMainThread) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let running = true;
  parentPort.once('message', () => { running = false; });
  (async () => {
    const probes = [];
    while (running) {
      const { method, path, headers, body } = workerData.asked;
      const t0 = process.hrtime.bigint();
      const answer = await request(agent, workerData.port, method, path, headers, body);
      if (answer.status !== 200) throw new Error(`${method} ${path} answered ${answer.status} ${answer.body}`);
      probes.push(Number(process.hrtime.bigint() - t0) / 1e6);
      await new Promise((r) => setTimeout(r, 10));
    }
    parentPort.postMessage(probes);
    agent.destroy();
  })().catch((e) => { console.error(e); process.exit(1); });
}

// A field of /proc/PID/status (VmRSS, VmHWM) in MB.
function memoryOf(pid, field) {
  const line = require('fs').readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field));
  return Math.round(Number(line.split(/\s+/)[1]) / 1024);
}

// `raw` sent as it is on a connection of its own; the answer once the service closes.
function exchangeRaw(port, raw) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.on('data', (d) => { answer += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => resolve(answer));
    socket.write(raw);
  });
}

module.exports = { exchangeRaw, hungYouTrack, memoryOf, request, percentile, startProbe, summary };
