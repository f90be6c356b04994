// Starts `orvane mcp stdio` against the fake YouTrack, fires N tools/call at
// once after the handshake and prints the wall time until all are answered.
const { startStdio } = require('./stdio_session');
const [orvane, ytPort, count, home] = [process.argv[2], process.argv[3], Number(process.argv[4]), process.argv[5]];

(async () => {
  const stdio = await startStdio(orvane, `http://127.0.0.1:${ytPort}/`, home);
  const start = process.hrtime.bigint();
  const answers = await Promise.all(Array.from({ length: count }, (_, i) =>
    stdio.call(i + 1, 'tools/call', { name: 'get_current_user', arguments: {} })));
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const failed = answers.filter((a) => a.result?.isError !== false).length;
  console.log(`  wall time of ${count} calls over mcp stdio: ${wall.toFixed(2)} s (${failed} failed)`);
  stdio.end();
})().catch((e) => { console.error(e); process.exit(1); });
