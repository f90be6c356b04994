// A get_current_user call every 0.2 s until SIGTERM, one line a call on
// stdout: the moments it was sent and answered (ms since the epoch) and how it
// ended, "ok", "untrusted" (YouTrack's certificate refused) or "failed TEXT".
//   node ca_removal.js serve PORT TOKEN              over `mcp serve`, one session
//   node ca_removal.js stdio ORVANE URL HOME [LOOPS] over one `mcp stdio` process,
//     LOOPS (1) calling at once, each every 0.2 s
const http = require('http');
const { request } = require('./probe');
const { startStdio } = require('./stdio_session');

const [mode, ...args] = process.argv.slice(2);

// The text of a tool call's answer, and whether it is an error.
const outcome = (answer) => {
  const result = answer.result;
  const text = result ? (result.content || []).map((c) => c.text).join(' ') : JSON.stringify(answer.error);
  if (result && result.isError === false) return 'ok';
  if (/not trusted/.test(text)) return 'untrusted';
  return `failed ${text.slice(0, 120).replace(/\s+/g, ' ')}`;
};

async function serveCaller() {
  const [port, token] = [Number(args[0]), args[1]];
  const agent = new http.Agent({ keepAlive: true });
  const rpc = (session, id, method, params) => {
    const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                      authorization: `Bearer ${token}` };
    if (session) headers['mcp-session-id'] = session;
    return request(agent, port, 'POST', '/mcp', headers, JSON.stringify({ jsonrpc: '2.0', id, method, params }));
  };
  const init = await rpc(null, 0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
                                                  clientInfo: { name: 'bench', version: '1' } });
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return async (id) => {
    const r = await rpc(session, id, 'tools/call', { name: 'get_current_user', arguments: {} });
    return r.status === 200 ? outcome(JSON.parse(r.body)) : `failed status ${r.status}`;
  };
}

async function stdioCaller() {
  // Its refusals are counted here, not logged.
  const session = await startStdio(args[0], args[1], args[2], 'error');
  process.on('exit', () => session.kill());
  return async (id) => outcome(await session.call(id, 'tools/call', { name: 'get_current_user', arguments: {} }));
}

(async () => {
  const call = mode === 'serve' ? await serveCaller() : await stdioCaller();
  const loops = mode === 'stdio' ? Number(args[3] || 1) : 1;
  process.on('SIGTERM', () => process.exit(0));
  let id = 0;
  const loop = async () => {
    for (;;) {
      const sent = Date.now();
      const how = await call(++id);
      process.stdout.write(`${sent} ${Date.now()} ${how}\n`);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, 200 - (Date.now() - sent))));
    }
  };
  await Promise.all(Array.from({ length: loops }, loop));
})().catch((e) => { console.error(e); process.exit(1); });
