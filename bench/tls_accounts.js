// Two accounts of one `mcp serve`: A's get_current_user calls one after
// another, first alone, then while B's COUNT calls run at once (each hosted
// call opening a new TLS connection to YouTrack); prints A's latencies in
// both phases and B's wall time.
const http = require('http');
const { request, percentile } = require('./probe');

const [port, tokenA, tokenB, count] = [Number(process.argv[2]), process.argv[3], process.argv[4], Number(process.argv[5])];
const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
const rpc = (token, session, id, method, params) => {
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                    authorization: `Bearer ${token}` };
  if (session) headers['mcp-session-id'] = session;
  return request(agent, port, 'POST', '/mcp', headers, JSON.stringify({ jsonrpc: '2.0', id, method, params }));
};
const open = async (token) => {
  const init = await rpc(token, null, 0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
                                                          clientInfo: { name: 'bench', version: '1' } });
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return session;
};
const ok = (r) => r.status === 200 && JSON.parse(r.body).result?.isError === false;
const summary = (ms) => {
  const s = ms.sort((a, b) => a - b);
  return `${s.length} calls, p50 ${percentile(s, 0.5).toFixed(1)} ms, p99 ${percentile(s, 0.99).toFixed(1)} ms, ` +
         `max ${s[s.length - 1].toFixed(1)} ms`;
};
(async () => {
  const [a, b] = [await open(tokenA), await open(tokenB)];
  let id = 1, failed = 0;
  const one = async () => {
    const t0 = process.hrtime.bigint();
    if (!ok(await rpc(tokenA, a, id++, 'tools/call', { name: 'get_current_user', arguments: {} }))) failed++;
    return Number(process.hrtime.bigint() - t0) / 1e6;
  };
  const alone = [];
  for (let i = 0; i < 100; i++) alone.push(await one());
  const start = process.hrtime.bigint();
  let running = true;
  const others = Promise.all(Array.from({ length: count }, (_, i) =>
    rpc(tokenB, b, 10000 + i, 'tools/call', { name: 'get_current_user', arguments: {} }))).then((r) => {
    running = false;
    return r;
  });
  const meanwhile = [];
  while (running) meanwhile.push(await one());
  const results = await others;
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`  account A alone:             ${summary(alone)}`);
  console.log(`  account A while B's calls run: ${summary(meanwhile)}`);
  console.log(`  account B: ${count} calls at once in ${wall.toFixed(2)} s ` +
              `(${results.filter((r) => !ok(r)).length} failed); account A: ${failed} failed`);
  agent.destroy();
})().catch((e) => { console.error(e); process.exit(1); });
