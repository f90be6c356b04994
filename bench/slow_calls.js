// Opens one MCP session, fires N tools/call at once and probes /healthz every
// 10 ms meanwhile; prints the calls' wall time and the probes' p50/p99. The
// probe runs on its own thread, as a health checker is its own process: the
// time this thread spends writing N requests and reading N answers is not the
// service's latency.
const http = require('http');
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

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

if (!isMainThread) {
  // The probe: one keep-alive connection, until told to stop.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let running = true;
  parentPort.once('message', () => { running = false; });
  (async () => {
    const probes = [];
    while (running) {
      const t0 = process.hrtime.bigint();
      await request(agent, workerData.port, 'GET', '/healthz', {});
      probes.push(Number(process.hrtime.bigint() - t0) / 1e6);
      await new Promise((r) => setTimeout(r, 10));
    }
    parentPort.postMessage(probes);
    agent.destroy();
  })().catch((e) => { console.error(e); process.exit(1); });
} else {
  const [port, token, count] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4])];
  const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
  const rpc = (session, id, method, params) => {
    const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                      authorization: `Bearer ${token}` };
    if (session) headers['mcp-session-id'] = session;
    return request(agent, port, 'POST', '/mcp', headers, JSON.stringify({ jsonrpc: '2.0', id, method, params }));
  };
  (async () => {
    const init = await rpc(null, 0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
                                                     clientInfo: { name: 'bench', version: '1' } });
    const session = init.headers['mcp-session-id'];
    if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
    const probe = new Worker(__filename, { workerData: { port } });
    const probes = new Promise((resolve, reject) => { probe.once('message', resolve); probe.once('error', reject); });
    await new Promise((r) => setTimeout(r, 100));  // the probe's connection is open and warm
    const start = process.hrtime.bigint();
    const results = await Promise.all(Array.from({ length: count }, (_, i) =>
      rpc(session, i + 1, 'tools/call', { name: 'get_current_user', arguments: {} })));
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    probe.postMessage('stop');
    const sorted = (await probes).sort((a, b) => a - b);
    const failed = results.filter((r) => r.status !== 200 || JSON.parse(r.body).result?.isError !== false).length;
    console.log(`  wall time of ${count} calls: ${wall.toFixed(2)} s (${failed} failed)`);
    console.log(`  /healthz meanwhile: ${sorted.length} probes, p50 ${percentile(sorted, 0.5).toFixed(2)} ms, ` +
                `p99 ${percentile(sorted, 0.99).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`);
    agent.destroy();
  })().catch((e) => { console.error(e); process.exit(1); });
}
