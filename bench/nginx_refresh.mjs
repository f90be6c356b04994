// One MCP client of the official SDK, with an OAuth provider that drops its
// tokens on invalid_grant as mcp-remote's does, authorized through the nginx
// example at URL and speaking to it over HTTP/2 (HTTP/1.1 when
// PROTOCOL=http1.1): its session's event stream open, then for each number of
// COUNTS (17,30,50), ROUNDS (3) times its access token expires (set past in
// the database at DB) and it makes that many get_issue calls at once, so that
// each call refreshes, then one call a second later. Prints per round how
// many calls were answered, how /token answered the refreshes and whether the
// later call was answered; exits 1 when a call failed, the client dropped its
// tokens or it was sent to sign in again.
//   node nginx_refresh.mjs URL DB YOUTRACK_URL   (NODE_EXTRA_CA_CERTS naming the proxy's CA)
import { execFileSync } from 'node:child_process';
import { Client } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { DroppingOAuthProvider } from '../tests/node/support/oauth.js';
import { http2Fetch, signInThroughFront } from './front_client.mjs';

const [base, database, youtrack] = process.argv.slice(2);
const rounds = Number(process.env.ROUNDS || 3);
const counts = (process.env.COUNTS || '17,30,50').split(',').map(Number);
const http11 = process.env.PROTOCOL === 'http1.1';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const line = (label, value) => console.log(`  ${`${label}:`.padEnd(44)}${value}`);

async function main() {
  const wire = http11 ? Object.assign((input, init) => fetch(input, init), { close() {} }) : http2Fetch();
  // Every request the SDK sends, as the service answered it.
  const sent = [];
  const recording = async (input, init) => {
    const res = await wire(input, init);
    sent.push({ method: init?.method ?? 'GET', path: new URL(input instanceof Request ? input.url : input).pathname,
                status: res.status });
    return res;
  };

  const provider = new DroppingOAuthProvider();
  await signInThroughFront(base, youtrack, 'refresh@example.com', provider, recording);
  const mcpUrl = new URL('/mcp', base);
  const redirects = [];
  provider.redirectToAuthorization = (url) => redirects.push(url);

  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider, fetch: recording });
  const client = new Client({ name: 'bench', version: '1' });
  await client.connect(transport);
  for (const end = Date.now() + 30000; !sent.some((r) => r.method === 'GET' && r.path === '/mcp' && r.status === 200);) {
    if (Date.now() > end) throw new Error('the SDK opened no event stream');
    await sleep(20);
  }
  console.log(`the SDK client through the nginx example over ${http11 ? 'HTTP/1.1' : 'HTTP/2'}, its event stream open: ` +
              `${rounds} rounds of an expired access token for each of ${counts.join(', ')} calls at once`);

  let failed = false;
  for (const count of counts) {
    for (let round = 1; round <= rounds; ++round) {
      execFileSync('sqlite3', ['-cmd', '.timeout 10000', database,
        "UPDATE access_tokens SET expires_at = CAST(strftime('%s', 'now') AS INTEGER) - 1"]);
      const first = sent.length;
      const started = Date.now();
      const answers = await Promise.allSettled(Array.from({ length: count }, (_, i) =>
        client.callTool({ name: 'get_issue', arguments: { issue_id: `BENCH-${i}` } })));
      const took = (Date.now() - started) / 1000;
      const answered = answers.filter((a) => a.status === 'fulfilled' && a.value.isError !== true).length;
      const tokens = sent.slice(first).filter((r) => r.path === '/token').map((r) => r.status);
      const byStatus = Object.entries(tokens.reduce((n, s) => ({ ...n, [s]: (n[s] ?? 0) + 1 }), {}))
        .map(([status, n]) => `${n} × ${status}`).join(', ');
      await sleep(1000);
      let later = 'answered';
      try {
        const reply = await client.callTool({ name: 'get_issue', arguments: { issue_id: 'BENCH-later' } });
        if (reply.isError) later = `tool error: ${reply.content[0].text}`;
      } catch (e) {
        later = `refused: ${e.message}`;
      }
      console.log(` ${count} calls, expiry ${round}`);
      line('calls answered', `${answered} of ${count} (${took.toFixed(2)} s)`);
      const reasons = [...new Set(answers.filter((a) => a.status === 'rejected').map((a) => a.reason.message))];
      for (const reason of reasons) line('  a call failed', reason);
      line('refreshes sent, /token answered', `${tokens.length}: ${byStatus || 'none'}`);
      line('a call 1 s later', later);
      failed ||= answered !== count || later !== 'answered';
    }
  }
  line('tokens dropped by the client', provider.dropped.length ? `${provider.dropped.length} times` : 'never');
  line('sent to sign in again', redirects.length ? `${redirects.length} times` : 'never');
  const revoked = execFileSync('sqlite3', [database, 'SELECT COUNT(*) FROM access_tokens WHERE revoked = 1']).toString().trim();
  line('access tokens revoked', revoked);
  await client.close();
  wire.close();
  process.exit(failed || redirects.length || provider.dropped.length ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
