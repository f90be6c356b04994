// One get_current_user call, given up AFTER ms (1000) after it was sent:
//   stdio ORVANE BASE_URL HOME     over `mcp stdio`, by notifications/cancelled;
//   hosted PORT TOKEN notify       over `mcp serve`, by notifications/cancelled;
//   hosted PORT TOKEN delete       over `mcp serve`, by the session's DELETE.
// Prints the moment of the cancel in seconds since the epoch (nginx's $msec).
// The stdio server is left running HOLD ms (5000) after the cancel: its end
// would close its connections and end the call at nginx by itself.
const http = require('http');
const { request } = require('./probe');
const { startStdio } = require('./stdio_session');

const after = Number(process.env.AFTER || 1000);
const hold = Number(process.env.HOLD || 5000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const call = { name: 'get_current_user', arguments: {} };

async function stdio(orvane, baseUrl, home) {
  const session = await startStdio(orvane, baseUrl, home);
  session.call(1, 'tools/call', call);
  await sleep(after);
  console.log(Date.now() / 1000);
  session.notify('notifications/cancelled', { requestId: 1, reason: 'bench' });
  await sleep(hold);
  session.kill();
}

async function hosted(port, token, how) {
  const agent = new http.Agent({ keepAlive: true });
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                    authorization: `Bearer ${token}` };
  const post = (session, message) => request(agent, port, 'POST', '/mcp',
    { ...headers, ...(session ? { 'mcp-session-id': session } : {}) }, JSON.stringify({ jsonrpc: '2.0', ...message }));
  const init = await post(null, { id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18',
    capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  await post(session, { method: 'notifications/initialized' });
  post(session, { id: 1, method: 'tools/call', params: call }).catch(() => {});
  await sleep(after);
  const moment = Date.now() / 1000;
  if (how === 'delete') await request(agent, port, 'DELETE', '/mcp', { ...headers, 'mcp-session-id': session });
  else await post(session, { method: 'notifications/cancelled', params: { requestId: 1, reason: 'bench' } });
  console.log(moment);
  agent.destroy();
  process.exit(0);
}

(process.argv[2] === 'hosted' ? hosted(Number(process.argv[3]), process.argv[4], process.argv[5])
                              : stdio(process.argv[3], process.argv[4], process.argv[5]))
  .catch((e) => { console.error(e); process.exit(1); });
