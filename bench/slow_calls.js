// Opens one MCP session, fires N tools/call at once and probes /healthz every
// 10 ms meanwhile; prints the calls' wall time and the probes' p50/p99.
const http = require('http');
const { request, startProbe, summary } = require('./probe');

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
  const probe = startProbe(port);
  await new Promise((r) => setTimeout(r, 100));  // the probe's connection is open and warm
  const start = process.hrtime.bigint();
  const results = await Promise.all(Array.from({ length: count }, (_, i) =>
    rpc(session, i + 1, 'tools/call', { name: 'get_current_user', arguments: {} })));
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const sorted = await probe.stop();
  const failed = results.filter((r) => r.status !== 200 || JSON.parse(r.body).result?.isError !== false).length;
  console.log(`  wall time of ${count} calls: ${wall.toFixed(2)} s (${failed} failed)`);
  console.log(`  /healthz meanwhile: ${summary(sorted)}`);
  agent.destroy();
})().catch((e) => { console.error(e); process.exit(1); });
