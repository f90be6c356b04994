// Opens one MCP session, fires N tools/call at once and probes /healthz every
// 10 ms meanwhile; prints the calls' wall time and the probes' p50/p99.
const http = require('http');
const [port, token, count] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4])];
const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });

function request(method, path, headers, body) {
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

function rpc(session, id, method, params) {
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                    authorization: `Bearer ${token}` };
  if (session) headers['mcp-session-id'] = session;
  return request('POST', '/mcp', headers, JSON.stringify({ jsonrpc: '2.0', id, method, params }));
}

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

(async () => {
  const init = await rpc(null, 0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
                                                   clientInfo: { name: 'bench', version: '1' } });
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  const probes = [];
  let running = true;
  const probe = (async () => {
    while (running) {
      const t0 = process.hrtime.bigint();
      await request('GET', '/healthz', {});
      probes.push(Number(process.hrtime.bigint() - t0) / 1e6);
      await new Promise((r) => setTimeout(r, 10));
    }
  })();
  const start = process.hrtime.bigint();
  const results = await Promise.all(Array.from({ length: count }, (_, i) =>
    rpc(session, i + 1, 'tools/call', { name: 'get_current_user', arguments: {} })));
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  running = false;
  await probe;
  const failed = results.filter((r) => r.status !== 200 || JSON.parse(r.body).result?.isError !== false).length;
  probes.sort((a, b) => a - b);
  console.log(`  wall time of ${count} calls: ${wall.toFixed(2)} s (${failed} failed)`);
  console.log(`  /healthz meanwhile: ${probes.length} probes, p50 ${percentile(probes, 0.5).toFixed(2)} ms, ` +
              `p99 ${percentile(probes, 0.99).toFixed(2)} ms`);
})().catch((e) => { console.error(e); process.exit(1); });
