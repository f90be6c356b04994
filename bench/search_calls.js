// Starts `orvane mcp stdio` against BASE_URL, fires N search_issues calls
// at once after the handshake (each asking for TOP issues) and prints the
// wall time until all are answered and how many failed, as JSON.
const { startStdio } = require('./stdio_session');
const [orvane, baseUrl, count, top, home] = [process.argv[2], process.argv[3], Number(process.argv[4]),
  Number(process.argv[5]), process.argv[6]];

(async () => {
  const stdio = await startStdio(orvane, baseUrl, home, 'error');
  const start = process.hrtime.bigint();
  const answers = await Promise.all(Array.from({ length: count }, (_, i) =>
    stdio.call(i + 1, 'tools/call', { name: 'search_issues', arguments: { query: '', top } })));
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const failed = answers.filter((a) => a.result?.isError !== false).length;
  console.log(JSON.stringify({ wall, answered: answers.length, failed }));
  stdio.end();
})().catch((e) => { console.error(e); process.exit(1); });
