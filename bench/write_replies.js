// One tool call TOOL on P-1 through the service at PORT (process PID) with
// the access token TOKEN; prints its answer's start, its time and the
// service's peak resident memory (VmHWM).
const http = require('http');
const { request, memoryOf } = require('./probe');

const [tool, port, pid, token] = [process.argv[2], Number(process.argv[3]), process.argv[4], process.argv[5]];
const agent = new http.Agent({ keepAlive: true });
const headers = (session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
  authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });
const args = {
  get_issue: { issue_id: 'P-1' },
  update_issue: { issue_id: 'P-1', summary: 'renamed' },
  add_comment: { issue_id: 'P-1', text: 'hello' },
}[tool];

(async () => {
  const init = await request(agent, port, 'POST', '/mcp', headers(), JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  const session = init.headers['mcp-session-id'];
  const before = memoryOf(pid, 'VmRSS');
  const began = Date.now();
  const reply = await request(agent, port, 'POST', '/mcp', headers(session),
    JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: tool, arguments: args } }));
  const took = Date.now() - began;
  console.log(`  ${tool}: ${reply.status} in ${took} ms, ${reply.body.length} bytes: ${reply.body.slice(0, 200)}`);
  console.log(`  resident before: ${before} MB; peak resident memory: ${memoryOf(pid, 'VmHWM')} MB`);
  agent.destroy();
})();
