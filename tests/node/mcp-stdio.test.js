// `orvane mcp stdio` driven by the MCP SDK's own client over a pipe.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { startFakeYouTrack, STUCK_ISSUE, TOKEN } from './support/fake-youtrack.js';
import { BINARY, TOOL_COUNT, assertSchemasCompile, tempDir } from './support/orvane.js';

let yt;
before(async () => { yt = await startFakeYouTrack(); });
after(() => yt.close());

async function connect(t) {
  const home = tempDir(t, 'orvane-stdio-');
  const transport = new StdioClientTransport({
    command: BINARY,
    args: ['mcp', 'stdio', '--base-url', yt.baseUrl],
    env: { PATH: process.env.PATH, HOME: home, YOUTRACK_TOKEN: TOKEN, NO_COLOR: '1' },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, stderr: () => stderr };
}

test('stdio: handshake, tools, a read, a dry-run write, an upstream 404 and the end of input', async (t) => {
  const { client, transport, stderr } = await connect(t);
  const child = transport._process;

  const info = client.getServerVersion();
  assert.equal(info.name, 'orvane-mcp');
  assert.match(info.version, /^\d+\.\d+\.\d+/);
  assert.match(client.getInstructions() ?? '', /dry_run/);

  const { tools } = await client.listTools();
  assert.equal(tools.length, TOOL_COUNT);
  assert.equal(new Set(tools.map((x) => x.name)).size, TOOL_COUNT);
  assertSchemasCompile(tools);

  const read = await client.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-1' } });
  assert.notEqual(read.isError, true);
  assert.equal(JSON.parse(read.content[0].text).issue.idReadable, 'DEMO-1');
  const got = yt.journal.filter((r) => r.path === '/api/issues/DEMO-1');
  assert.equal(got.length, 1);
  assert.equal(got[0].headers.authorization, 'Bearer ' + TOKEN);

  const before = yt.journal.length;
  const preview = await client.callTool({
    name: 'add_comment', arguments: { issue_id: 'DEMO-1', text: 'looks fixed', dry_run: true },
  });
  assert.deepEqual(JSON.parse(preview.content[0].text),
    { dry_run: true, applied: false, tool: 'add_comment', args: 'issue_id=DEMO-1 has_text=true' });
  assert.equal(yt.journal.length, before, 'a dry run reached YouTrack');

  await assert.rejects(client.callTool({ name: 'get_issue', arguments: { issue_id: 'NOPE-404' } }), (e) => {
    assert.ok(e instanceof McpError, String(e));
    assert.match(e.message, /404|not found/i);
    return true;
  });

  await client.close();
  assert.equal(child.exitCode, 0, stderr());
  assert.equal(child.signalCode, null);
  assert.doesNotMatch(stderr(), new RegExp(TOKEN));
});

// The SDK's close ends the input, waits two seconds for the program to exit
// and then sends SIGTERM: the call still waiting on YouTrack is cut and
// answered, and the program exits by itself rather than by the signal.
test('stdio: closing with a call still waiting answers it and exits 0', async (t) => {
  const { client, transport, stderr } = await connect(t);
  const child = transport._process;
  const reached = once(yt.held, 'request');
  const call = client.callTool({ name: 'get_issue', arguments: { issue_id: STUCK_ISSUE } }).then(
    (result) => ({ result }), (error) => ({ error }));
  await reached;

  await client.close();
  assert.equal(child.signalCode, null, stderr());
  assert.equal(child.exitCode, 0, stderr());
  const { result, error } = await call;
  assert.equal(result, undefined, JSON.stringify(result));
  assert.ok(error instanceof McpError, String(error));
  assert.equal(error.code, -32603);
  assert.match(error.message, /the server stopped before the call ended$/);
  // The signal, not the end of the input's own grace, cut the call.
  assert.match(stderr(), /received shutdown signal, exiting/);
});

// A 3 MiB file sent as Base64 makes a request line over the 4 MiB bound, the
// id written after the arguments: the refusal carries that id, so the call
// fails at once saying why, not by the SDK's own timeout.
test('stdio: a call over the line bound is refused with its reason', async (t) => {
  const { client, transport, stderr } = await connect(t);
  const child = transport._process;
  const content = Buffer.alloc(3 * 1024 * 1024, 7).toString('base64');
  const before = yt.journal.length;
  await assert.rejects(
    client.callTool({ name: 'add_issue_attachment', arguments: { issue_id: 'DEMO-1', filename: 'a.bin', content } }),
    (e) => {
      assert.ok(e instanceof McpError, String(e));
      assert.equal(e.code, -32600);
      assert.match(e.message, /line longer than 4194304 bytes/);
      return true;
    });
  assert.equal(yt.journal.length, before, 'the refused call reached YouTrack');
  const read = await client.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-1' } });
  assert.notEqual(read.isError, true);
  await client.close();
  assert.equal(child.exitCode, 0, stderr());
});
