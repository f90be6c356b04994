// `orvane mcp serve` driven by the MCP SDK: its OAuth client (dynamic
// registration, PKCE S256, code and refresh grants) and its streamable HTTP
// transport with the bearer token it obtained.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { auth, discoverAuthorizationServerMetadata, refreshAuthorization, registerClient } from '@modelcontextprotocol/sdk/client/auth.js';
import { startFakeYouTrack, TOKEN } from './support/fake-youtrack.js';
import { DroppingOAuthProvider, MemoryOAuthProvider, REDIRECT_URL, approve } from './support/oauth.js';
import { TOOL_COUNT, assertSchemasCompile } from './support/orvane.js';
import { Agent, sqlite, startService } from './support/service.js';

let yt;
before(async () => { yt = await startFakeYouTrack(); });
after(() => yt.close());

// A service with one signed-in account bound to the fake YouTrack, and an SDK
// OAuth client authorized for it through `provider`.
async function authorizedClient(t, serviceOptions = {}, provider = new MemoryOAuthProvider()) {
  const service = await startService(t, serviceOptions);
  const agent = new Agent(service.base);
  const signup = await agent.post('/signup', { email: 'ann@example.com', password: 'correct horse battery', password_confirm: 'correct horse battery' });
  assert.equal(signup.status, 302, signup.text);
  const bind = await agent.post('/instance', { base_url: yt.baseUrl, token: TOKEN, label: 'fake' });
  assert.ok(bind.status === 302 || bind.status === 200, bind.text);

  const mcpUrl = new URL('/mcp', service.base);
  assert.equal(await auth(provider, { serverUrl: mcpUrl }), 'REDIRECT');
  assert.ok(provider.saved.client?.client_id, 'dynamic registration gave no client_id');
  const url = provider.authorizationUrl;
  assert.equal(url.searchParams.get('code_challenge_method'), 'S256');
  const code = await approve(agent, url, provider.state());
  assert.equal(await auth(provider, { serverUrl: mcpUrl, authorizationCode: code }), 'AUTHORIZED');
  assert.ok(provider.saved.tokens.access_token && provider.saved.tokens.refresh_token);
  return { service, agent, provider, mcpUrl };
}

test('serve: the SDK authorizes, refreshes, and speaks MCP with the bearer token', async (t) => {
  // Without a grace, so that the rotated token's reuse below is judged at once.
  const { service, provider, mcpUrl } = await authorizedClient(t, { refreshGrace: 0 });

  const first = provider.saved.tokens;
  const metadata = await discoverAuthorizationServerMetadata(service.base);
  const refreshed = await refreshAuthorization(service.base, {
    metadata, clientInformation: provider.saved.client, refreshToken: first.refresh_token,
  });
  assert.notEqual(refreshed.access_token, first.access_token);
  assert.notEqual(refreshed.refresh_token, first.refresh_token);
  provider.saveTokens(refreshed);

  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'orvane-mcp');
  assert.ok(transport.sessionId, 'no Mcp-Session-Id');

  const { tools } = await client.listTools();
  assert.equal(tools.length, TOOL_COUNT);
  assertSchemasCompile(tools);

  const read = await client.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-3' } });
  assert.notEqual(read.isError, true, read.content[0].text);
  assert.equal(JSON.parse(read.content[0].text).issue.idReadable, 'DEMO-3', read.content[0].text);
  const reached = yt.journal.filter((r) => r.path === '/api/issues/DEMO-3');
  assert.equal(reached.length, 1);
  assert.equal(reached[0].headers.authorization, 'Bearer ' + TOKEN, 'not the account\'s stored token');

  const session = transport.sessionId;
  await transport.terminateSession();
  const gone = await fetch(mcpUrl, {
    method: 'POST',
    headers: { authorization: 'Bearer ' + refreshed.access_token, 'mcp-session-id': session,
      'content-type': 'application/json', accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'tools/list' }),
  });
  assert.equal(gone.status, 404, 'the session outlived its DELETE');
  await client.close();

  // A rotated refresh token presented again ends the whole grant.
  await assert.rejects(refreshAuthorization(service.base, {
    metadata, clientInformation: provider.saved.client, refreshToken: first.refresh_token,
  }), 'a rotated refresh token was accepted again');
  const revoked = await fetch(mcpUrl, {
    method: 'POST',
    headers: { authorization: 'Bearer ' + refreshed.access_token, 'content-type': 'application/json',
      accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 10, method: 'tools/list' }),
  });
  assert.equal(revoked.status, 401, 'reuse of a rotated refresh token left the grant alive');
  assert.doesNotMatch(service.logs(), new RegExp(TOKEN));
});

// The SDK's transport keeps one flag for all its calls: a call whose first
// 401 comes after another call's refresh completed, and before any call was
// answered since, fails alone with this message (no tokens dropped, no
// sign-in). The client's own timing, which a busy machine widens: the
// service refused that call's expired token, as it must.
const SDK_AUTH_RACE = 'Streamable HTTP error: Server returned 401 after successful authentication';

// The SDK client of `provider` on `mcpUrl` with its event stream open, and
// what it sent as the service answered it: for /token, the refresh token it
// presented and the one it was handed.
async function streamingClient(provider, mcpUrl) {
  const redirects = [];
  provider.redirectToAuthorization = (url) => redirects.push(url);
  // What the SDK sent, as the service answered it, in the order the answers
  // came: the bearer token of each /mcp request, the access token of each
  // pair /token gave, and at /token the refresh token it presented and the
  // one it was handed.
  const sent = [];
  const recording = async (url, init) => {
    const res = await fetch(url, init);
    const path = new URL(url).pathname;
    const bearer = new Headers(init?.headers).get('authorization')?.replace(/^Bearer /, '');
    const entry = { method: init?.method ?? 'GET', path, status: res.status, bearer };
    if (path === '/token') {
      entry.presented = new URLSearchParams(String(init.body)).get('refresh_token');
      if (res.status === 200) {
        const pair = await res.clone().json();
        entry.minted = pair.refresh_token;
        entry.issued = pair.access_token;
      }
    }
    sent.push(entry);
    return res;
  };
  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider, fetch: recording });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await client.connect(transport);
  // A minute only catches a stream that never opens.
  for (const end = Date.now() + 60000; !sent.some((r) => r.method === 'GET' && r.path === '/mcp' && r.status === 200);) {
    assert.ok(Date.now() < end, `the SDK opened no event stream: ${JSON.stringify(sent)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return { client, sent, redirects };
}

// The hour is up for every access token (the stream stays open), and `count`
// calls at once each meet it and refresh with the refresh token the client
// then held. Every call must be answered, every refresh 200, and no token
// dropped nor sign-in asked; the round's /token requests.
async function callsAtExpiry(t, service, provider, { client, sent, redirects }, count, round) {
  const ids = ['DEMO-1', 'DEMO-2', 'DEMO-3'];
  const before = provider.saved.tokens;
  await sqlite(service, "UPDATE access_tokens SET expires_at = CAST(strftime('%s', 'now') AS INTEGER) - 1");
  const first = sent.length;
  const answers = await Promise.allSettled(Array.from({ length: count }, (_, i) =>
    client.callTool({ name: 'get_issue', arguments: { issue_id: ids[i % ids.length] } })));
  const refused = answers.filter((a) => a.status === 'rejected').map((a) => a.reason?.message);
  assert.deepEqual(refused.filter((message) => message !== SDK_AUTH_RACE), [], `${round}: ${refused.join('; ')}`);
  for (const a of answers) {
    if (a.status === 'fulfilled') assert.notEqual(a.value.isError, true, `${round}: ${a.value.content[0].text}`);
  }
  // The service refuses only the tokens it expired: never a pair it gave.
  const answered = sent.slice(first);
  const issued = new Set(answered.map((r) => r.issued).filter(Boolean));
  const refusedIssued = answered.filter((r) => r.path === '/mcp' && r.status === 401 && issued.has(r.bearer));
  assert.deepEqual(refusedIssued, [], `${round}: the service refused an access token it had given`);
  // A call the SDK failed met a 401 after some refresh had completed: one
  // such 401 for each, and made again it is answered.
  const firstPair = answered.findIndex((r) => r.issued);
  const lateRefusals = firstPair < 0 ? 0 : answered.slice(firstPair).filter((r) => r.path === '/mcp' && r.status === 401).length;
  assert.ok(refused.length <= lateRefusals, `${round}: ${refused.length} calls failed by the client, ${lateRefusals} late 401s`);
  for (const [i, a] of answers.entries()) {
    if (a.status === 'fulfilled') continue;
    const again = await client.callTool({ name: 'get_issue', arguments: { issue_id: ids[i % ids.length] } });
    assert.notEqual(again.isError, true, `${round}: ${again.content[0].text}`);
  }
  if (refused.length > 0) t.diagnostic(`${round}: ${refused.length} calls failed by the SDK's own race, answered when made again`);
  const refreshes = sent.slice(first).filter((r) => r.path === '/token');
  t.diagnostic(`${round}: ${refreshes.length} token requests, ${refreshes.filter((r) => r.status === 200).length} answered 200`);
  assert.ok(refreshes.length >= 1, `${round}: the expired access token was not refreshed`);
  assert.deepEqual(refreshes.filter((r) => r.status !== 200).map((r) => r.status), [], `${round}: a refresh was refused`);
  assert.deepEqual(provider.dropped, [], `${round}: the client dropped its tokens`);
  assert.deepEqual(redirects, [], `${round}: the client was sent to sign in again`);
  assert.notEqual(provider.saved.tokens.refresh_token, before.refresh_token, round);
  return refreshes;
}

// As many calls at once as an agent may make, each round over three expiries:
// every call meets the expired access token and refreshes with the refresh
// token the client then held. A client that drops its tokens on invalid_grant
// (as mcp-remote does) would sign out at the first refusal.
test('serve: calls in flight when the access token expires all refresh and keep the grant', async (t) => {
  const { service, provider, mcpUrl } = await authorizedClient(t, {}, new DroppingOAuthProvider());
  const session = await streamingClient(provider, mcpUrl);
  for (const count of [5, 17, 30, 50]) {
    for (let expiry = 1; expiry <= 3; ++expiry)
      await callsAtExpiry(t, service, provider, session, count, `${count} calls, expiry ${expiry}`);
  }

  // The grant lives on: the next call is answered with the tokens the client kept.
  const later = await session.client.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-3' } });
  assert.notEqual(later.isError, true, later.content[0].text);
  assert.deepEqual(session.redirects, [], 'the client was sent to sign in again');
  assert.equal(await sqlite(service, 'SELECT COUNT(*) FROM access_tokens WHERE revoked = 1'), '0');
  await session.client.close();
});

// The copies of one expiry serve its calls in flight and no more: at the next
// expiry's refresh those never used end, so the grant holds no more live
// refresh tokens than the last round handed out, and an old copy presented
// later is taken for a stolen one.
test('serve: the copies of each expiry end at the next, and an unused one presented later ends the grant', async (t) => {
  const { service, provider, mcpUrl } = await authorizedClient(t, {}, new DroppingOAuthProvider());
  const session = await streamingClient(provider, mcpUrl);
  const rounds = [];
  for (let expiry = 1; expiry <= 20; ++expiry)
    rounds.push(await callsAtExpiry(t, service, provider, session, 50, `50 calls, expiry ${expiry}`));
  // Calls whose refresh read a copy another call had just saved: the client
  // may go on with a copy other than the one first used.
  const within = rounds.map((round) => {
    const minted = new Set(round.map((r) => r.minted));
    return round.filter((r) => minted.has(r.presented)).length;
  });
  t.diagnostic(`refreshes with a copy of the same expiry, by round: ${within.join(' ')}`);

  const handedOut = rounds.at(-1).filter((r) => r.status === 200).length;
  const live = Number(await sqlite(service, 'SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0'));
  t.diagnostic(`${live} live refresh tokens after the last round, which handed out ${handedOut}`);
  assert.ok(live >= 1 && live <= handedOut, `${live} live refresh tokens, the last round handed out ${handedOut}`);
  const later = await session.client.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-3' } });
  assert.notEqual(later.isError, true, later.content[0].text);
  assert.deepEqual(session.redirects, [], 'the client was sent to sign in again');
  await session.client.close();

  // A copy of the first round that no call used, presented by the same client.
  const presented = new Set(session.sent.filter((r) => r.path === '/token').map((r) => r.presented));
  const unused = rounds[0].map((r) => r.minted).filter((token) => token && !presented.has(token));
  assert.ok(unused.length > 0, 'the first round left no copy unused');
  const metadata = await discoverAuthorizationServerMetadata(service.base);
  await assert.rejects(refreshAuthorization(service.base, {
    metadata, clientInformation: provider.saved.client, refreshToken: unused[0],
  }), /refresh token is invalid, expired, or revoked/);
  assert.equal(await sqlite(service, 'SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0'), '0',
    'an old copy presented again left the grant alive');
});

// Past the pairs one refresh token yields, the refresh fails alone: the SDK
// keeps its tokens and asks for no sign-in, and goes on with a later pair.
test('serve: a refresh past the pairs one refresh token yields fails that request alone', async (t) => {
  const { service, provider, mcpUrl } = await authorizedClient(t, {}, new DroppingOAuthProvider());
  const redirects = [];
  provider.redirectToAuthorization = (url) => redirects.push(url);
  const held = provider.saved.tokens;
  const refresh = (token) => fetch(new URL('/token', service.base), {
    method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: token, client_id: provider.saved.client.client_id }),
  });
  // Other calls of the client took every pair it yields: 300, the figure docs/deployment.md names.
  let later;
  for (let i = 0; i < 300; ++i) {
    const res = await refresh(held.refresh_token);
    assert.equal(res.status, 200, `pair ${i + 1}: ${await res.clone().text()}`);
    later = await res.json();
  }
  await sqlite(service, "UPDATE access_tokens SET expires_at = CAST(strftime('%s', 'now') AS INTEGER) - 1");

  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await assert.rejects(client.connect(transport), /too often within its grace/);
  assert.deepEqual(provider.dropped, [], 'the client dropped its tokens');
  assert.deepEqual(redirects, [], 'the client was sent to sign in again');
  assert.equal(provider.saved.tokens.refresh_token, held.refresh_token);

  // With the pair another refresh saved meanwhile, it goes on.
  provider.saveTokens({ ...later, issuer: held.issuer });
  const again = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await again.connect(new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider }));
  const read = await again.callTool({ name: 'get_issue', arguments: { issue_id: 'DEMO-1' } });
  assert.notEqual(read.isError, true, read.content[0].text);
  assert.deepEqual(redirects, []);
  await again.close();
});

test('serve: the SDK registers a client that gives no name, and consent names it generically', async (t) => {
  const service = await startService(t);
  const metadata = await discoverAuthorizationServerMetadata(service.base);
  // The SDK validates the reply: a client_name of null would throw here.
  const info = await registerClient(service.base, { metadata, clientMetadata: {
    redirect_uris: [REDIRECT_URL], grant_types: ['authorization_code', 'refresh_token'], response_types: ['code'],
    token_endpoint_auth_method: 'none' } });
  assert.ok(info.client_id);
  assert.equal('client_name' in info, false, JSON.stringify(info));

  const agent = new Agent(service.base);
  const signup = await agent.post('/signup', { email: 'ann@example.com', password: 'correct horse battery', password_confirm: 'correct horse battery' });
  assert.equal(signup.status, 302, signup.text);
  const page = await agent.get('/authorize?' + new URLSearchParams({ response_type: 'code', client_id: info.client_id,
    redirect_uri: REDIRECT_URL, code_challenge: 'P2z9-HISyfGmQCy3zRro9mnHlNQpSqpAR_U0x5EiBdU', code_challenge_method: 'S256' }));
  assert.equal(page.status, 200, page.text);
  assert.match(page.text, /An application/);
  assert.equal(page.headers.get('cache-control'), 'no-store');
});

test('serve: without --upstream-allow an instance on loopback is never reached', async (t) => {
  const before = yt.journal.length;
  const { agent, provider, mcpUrl } = await authorizedClient(t, { upstreamAllow: null });
  const page = await agent.get('/instance');
  const sentence = /the address 127\.0\.0\.1 \(loopback\) is not allowed; the operator of this service can allow its network with --upstream-allow or ORVANE_MCP_UPSTREAM_ALLOW/;
  const saved = await agent.post('/instance', { base_url: yt.baseUrl, token: TOKEN });
  assert.match(saved.text, sentence);
  assert.match(page.text, /not yet verified/);

  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await client.connect(transport);
  await assert.rejects(client.callTool({ name: 'get_current_user', arguments: {} }), sentence);
  await client.close();
  assert.equal(yt.journal.length, before, 'the service sent the loopback instance a request');
});

test('serve: GET /mcp opens the event stream of a session', async (t) => {
  const { provider, mcpUrl } = await authorizedClient(t);
  const transport = new StreamableHTTPClientTransport(mcpUrl, { authProvider: provider });
  const client = new Client({ name: 'orvane-node-tests', version: '1.0.0' });
  await client.connect(transport);
  const bearer = { authorization: 'Bearer ' + provider.saved.tokens.access_token };

  // The SDK opens the session's stream itself once initialized; a new one takes its place,
  // and the session goes on serving the SDK.
  const probe = new AbortController();
  const second = await fetch(mcpUrl, { headers: { ...bearer, accept: 'text/event-stream', 'mcp-session-id': transport.sessionId }, signal: probe.signal });
  probe.abort();
  assert.equal(second.status, 200, 'a new event stream did not take the place of the open one');
  assert.ok((await client.listTools()).tools.length > 0);

  // A session of our own, without the SDK: its stream opens and keeps alive.
  const init = await fetch(mcpUrl, {
    method: 'POST',
    headers: { ...bearer, 'content-type': 'application/json', accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {
      protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }),
  });
  assert.equal(init.status, 200, await init.clone().text());
  const own = init.headers.get('mcp-session-id');
  assert.ok(own, 'initialize gave no Mcp-Session-Id');
  const stream = new AbortController();
  const res = await fetch(mcpUrl, { headers: { ...bearer, accept: 'text/event-stream', 'mcp-session-id': own }, signal: stream.signal });
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
  stream.abort();

  const noSession = await fetch(mcpUrl, { headers: { ...bearer, accept: 'text/event-stream' } });
  assert.equal(noSession.status, 400);
  const unknown = await fetch(mcpUrl, { headers: { ...bearer, accept: 'text/event-stream', 'mcp-session-id': 'no-such-session' } });
  assert.equal(unknown.status, 404);
  const put = await fetch(mcpUrl, { method: 'PUT', headers: bearer });
  assert.equal(put.status, 405);
  assert.equal(put.headers.get('allow'), 'GET, POST, DELETE');
  await client.close();
});
