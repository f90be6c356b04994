// `orvane mcp stdio` as the bench clients drive it: started against a base
// URL, initialized, then `call(id, method, params)` resolves to the answer
// with that id, `notify(method, params)` sends a notification; `end()` closes
// its input.
const { spawn } = require('child_process');
const readline = require('readline');

async function startStdio(orvane, baseUrl, home, logFilter = 'warn') {
  const child = spawn(orvane, ['mcp', 'stdio', '--base-url', baseUrl], {
    env: { PATH: process.env.PATH, HOME: home, YOUTRACK_TOKEN: 'perm:bench', LOG_FILTER: logFilter },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const send = (message) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...message }) + '\n');
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    const done = waiting.get(answer.id);
    if (done) { waiting.delete(answer.id); done(answer); }
  });
  const call = (id, method, params) => new Promise((resolve) => { waiting.set(id, resolve); send({ id, method, params }); });
  await call(0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  send({ method: 'notifications/initialized' });
  const notify = (method, params) => send({ method, params });
  return { call, notify, pid: child.pid, end: () => child.stdin.end(), kill: () => child.kill() };
}

module.exports = { startStdio };
