// Starts `orvane mcp stdio` against BASE_URL, fires N search_issues calls
// at once after the handshake (each asking for TOP issues) and prints the
// wall time until all are answered and how many failed, as JSON.
const { spawn } = require('child_process');
const readline = require('readline');
const [orvane, baseUrl, count, top, home] = [process.argv[2], process.argv[3], Number(process.argv[4]),
  Number(process.argv[5]), process.argv[6]];

const child = spawn(orvane, ['mcp', 'stdio', '--base-url', baseUrl], {
  env: { PATH: process.env.PATH, HOME: home, YOUTRACK_TOKEN: 'perm:bench', LOG_FILTER: 'error' },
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

(async () => {
  await call(0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  send({ method: 'notifications/initialized' });
  const start = process.hrtime.bigint();
  const answers = await Promise.all(Array.from({ length: count }, (_, i) =>
    call(i + 1, 'tools/call', { name: 'search_issues', arguments: { query: '', top } })));
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const failed = answers.filter((a) => a.result?.isError !== false).length;
  console.log(JSON.stringify({ wall, answered: answers.length, failed }));
  child.stdin.end();
})().catch((e) => { console.error(e); child.kill(); process.exit(1); });
