// One MCP client of `mcp serve` over HTTP/2 through nginx, as a hosted client
// is: one connection holding its session's event stream and COUNT (200, an
// account's share of the calls) get_issue calls at once (issue BENCH-i for
// call i), on a YouTrack that hangs. Once every call has reached YouTrack or
// been answered, the first call to reach it is cancelled
// (notifications/cancelled); then, once the other calls' requests have been
// sent again (their first attempts timed out), it prints what reached the
// service and what the cancel did. Exits 1 when a call did not reach the
// service or the cancelled one was not dropped.
//   node nginx_example.js URL CA TOKEN YT_PORT
const http2 = require('http2');
const http = require('http');
const fs = require('fs');

const [url, caFile, token, ytPort] = process.argv.slice(2);
const count = Number(process.env.COUNT || 200);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Date.now() / 1000;
const line = (label, value) => console.log(`  ${`${label}:`.padEnd(38)}${value}`);

const client = http2.connect(url, { ca: fs.readFileSync(caFile) });
client.on('error', (e) => { console.error(`connection: ${e.message}`); process.exit(1); });

// One request on the connection; resolves to its status, headers and body
// once it ends; `onHead` sees the head as it arrives.
function send(method, headers, body, onHead) {
  return new Promise((resolve, reject) => {
    const stream = client.request({ ':method': method, ':path': '/mcp', authorization: `Bearer ${token}`,
                                    'mcp-protocol-version': '2025-06-18', ...headers });
    let head = {}, data = '';
    stream.on('response', (h) => { head = h; if (onHead) onHead(h); });
    stream.setEncoding('utf8');
    stream.on('data', (c) => (data += c));
    stream.on('end', () => resolve({ status: head[':status'], headers: head, body: data }));
    stream.on('error', reject);
    stream.end(body);
  });
}
const post = (session, message) => send('POST', {
  'content-type': 'application/json', accept: 'application/json, text/event-stream',
  ...(session ? { 'mcp-session-id': session } : {}) }, JSON.stringify({ jsonrpc: '2.0', ...message }));

function journal() {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: ytPort, path: '/journal' }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve(JSON.parse(data)));
    }).on('error', reject);
  });
}
const issueOf = (entry) => decodeURIComponent(entry.path.split('/').pop());
// The requests YouTrack saw for each issue, in order.
async function byIssue() {
  const seen = new Map();
  for (const entry of await journal()) {
    if (!entry.path.startsWith('/api/issues/')) continue;
    const id = issueOf(entry);
    if (!seen.has(id)) seen.set(id, []);
    seen.get(id).push(entry);
  }
  return seen;
}
// `done()` checked every 100 ms, at most `ms` long; whether it came true.
async function until(done, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await done()) return true;
  return false;
}

async function main() {
  const init = await post(null, { id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18',
    capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  await post(session, { method: 'notifications/initialized' });
  let streamStatus = 'no answer';
  const asked = now();
  send('GET', { accept: 'text/event-stream', 'mcp-session-id': session }, undefined,
       (h) => (streamStatus = `${h[':status']}, its head ${(now() - asked).toFixed(2)} s after it was asked for`))
    .catch(() => {});

  // Answers to the calls that came back (none should while YouTrack hangs).
  const answers = new Map();
  for (let i = 1; i <= count; ++i) {
    post(session, { id: i, method: 'tools/call', params: { name: 'get_issue', arguments: { issue_id: `BENCH-${i}` } } })
      .then((r) => {
        const kind = `${r.status} ${(r.headers['content-type'] || 'no type').split(';')[0]}` +
                     `${r.headers['retry-after'] ? `, Retry-After ${r.headers['retry-after']}` : ', no Retry-After'}` +
                     `${r.body.includes('"jsonrpc"') ? ', a JSON-RPC error' : ''}`;
        answers.set(i, kind);
      }, (e) => answers.set(i, `reset (${e.code || e.message})`));
  }
  let seen = new Map();
  const settled = await until(async () => (seen = await byIssue()).size + answers.size >= count, 30000);

  line('calls sent at once', count);
  line('calls that reached the service', `${seen.size}${settled ? '' : ' (the rest neither reached it nor were answered in 30 s)'}`);
  const kinds = new Map();
  for (const kind of answers.values()) kinds.set(kind, (kinds.get(kind) || 0) + 1);
  line('calls answered before reaching it', answers.size);
  for (const [kind, n] of kinds) console.log(`    ${n} × ${kind}`);
  const stream = () => line("the session's event stream", streamStatus);
  if (seen.size === 0) { stream(); client.destroy(); process.exit(1); }

  // The first call to have reached YouTrack, so its own attempt is the one
  // that would time out first.
  const [cancelled] = [...seen.entries()].sort((a, b) => a[1][0].arrived - b[1][0].arrived)[0];
  const callId = Number(cancelled.split('-')[1]);
  const moment = now();
  const cancel = await post(session, { method: 'notifications/cancelled', params: { requestId: callId, reason: 'bench' } });
  // Answered while every call is still held: it did not wait for one to end.
  line(`the cancellation of call ${callId}`, `${cancel.status} ${(cancel.headers['content-type'] || '').split(';')[0]}, ` +
       `answered ${(now() - moment).toFixed(2)} s after it was sent, ${answers.size} call(s) answered by then`);

  // Every other call's first attempt times out after 10 s and is sent again:
  // by then the cancelled one would have been sent again too.
  const others = [...seen.keys()].filter((id) => id !== cancelled);
  await until(async () => {
    seen = await byIssue();
    return others.every((id) => seen.get(id).length >= 2);
  }, 40000);
  const first = seen.get(cancelled)[0];
  const ended = first.ended ? `${first.ended} ${(first.at - moment).toFixed(2)} s after the cancel` : 'still open';
  line('at YouTrack, the cancelled call', `its request ${ended}; ${seen.get(cancelled).length} request(s) in all`);
  const resent = others.filter((id) => seen.get(id).length >= 2).length;
  line('at YouTrack, the other calls', `${resent} of ${others.length} sent again after their first attempt timed out`);
  stream();
  client.destroy();
  process.exit(seen.size === count && first.ended === 'dropped' && seen.get(cancelled).length === 1 ? 0 : 1);
}

main().catch((e) => { console.error(e); process.exit(1); });
