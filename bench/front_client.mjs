// For the bench's clients behind nginx: fetch over HTTP/2, as a browser or an
// agent speaks to it, and an MCP client's sign-in through the front.
import fs from 'node:fs';
import http2 from 'node:http2';
import { Readable } from 'node:stream';
import { auth } from '../tests/node/node_modules/@modelcontextprotocol/sdk/dist/esm/client/auth.js';
import { approve } from '../tests/node/support/oauth.js';
import { Agent } from '../tests/node/support/service.js';

// fetch over one HTTP/2 connection per origin, as a browser or an agent keeps it.
// A request the server refused unprocessed (REFUSED_STREAM, as nginx answers
// the streams past its keepalive_requests when it closes the connection) is
// sent again on a new connection, as HTTP/2 clients do.
export function http2Fetch() {
  const sessions = new Map();
  const ca = fs.readFileSync(process.env.NODE_EXTRA_CA_CERTS);
  const session = (origin) => {
    let s = sessions.get(origin);
    if (!s || s.closed || s.destroyed) {
      s = http2.connect(origin, { ca });
      s.on('error', () => {});
      const opened = s;
      s.on('goaway', () => { if (sessions.get(origin) === opened) sessions.delete(origin); });
      sessions.set(origin, s);
    }
    return s;
  };
  const fetch2 = async (input, init = {}) => {
    const request = new Request(input, init);
    const url = new URL(request.url);
    const headers = { ':method': request.method, ':path': url.pathname + url.search };
    for (const [name, value] of request.headers) headers[name] = value;
    const body = request.body ? Buffer.from(await request.arrayBuffer()) : null;
    for (let attempt = 1; ; ++attempt) {
      try {
        return await send(url, headers, body, init);
      } catch (e) {
        // Refused, or the connection was closing when it was to carry it.
        const unsent = e.refused || e.code === 'ERR_HTTP2_GOAWAY_SESSION' || e.code === 'ERR_HTTP2_INVALID_SESSION';
        if (unsent && attempt < 5) continue;
        throw e;
      }
    }
  };
  const send = (url, headers, body, init) =>
    new Promise((resolve, reject) => {
      const stream = session(url.origin).request(headers, { endStream: !body });
      init.signal?.addEventListener('abort', () => stream.close(http2.constants.NGHTTP2_CANCEL), { once: true });
      stream.on('error', (e) => {
        e.refused = stream.rstCode === http2.constants.NGHTTP2_REFUSED_STREAM;
        reject(e);
      });
      stream.on('response', (head) => {
        const status = head[':status'];
        const out = new Headers();
        for (const [name, value] of Object.entries(head))
          if (!name.startsWith(':')) for (const v of [value].flat()) out.append(name, String(v));
        const empty = status === 204 || status === 304 || headers[':method'] === 'HEAD';
        resolve(new Response(empty ? null : Readable.toWeb(stream), { status, headers: out }));
      });
      if (body) stream.end(body);
    });
  fetch2.close = () => { for (const s of sessions.values()) s.close(); };
  return fetch2;
}

// A new account's sign-up at the front at BASE, its YouTrack at YOUTRACK
// bound, and `provider` (an MCP SDK OAuth client provider) authorized for its
// /mcp through `fetchFn`, as its user would consent in a browser.
export async function signInThroughFront(base, youtrack, email, provider, fetchFn) {
  const agent = new Agent(base);
  const signup = await agent.post('/signup', { email, password: 'bench-password-1', password_confirm: 'bench-password-1' });
  if (signup.status !== 302) throw new Error(`sign-up: ${signup.status} ${signup.text}`);
  const bound = await agent.post('/instance', { base_url: youtrack, token: 'perm:bench', label: 'bench' });
  if (bound.status !== 302 && bound.status !== 200) throw new Error(`instance: ${bound.status} ${bound.text}`);
  const mcpUrl = new URL('/mcp', base);
  if (await auth(provider, { serverUrl: mcpUrl, fetchFn }) !== 'REDIRECT') throw new Error('no redirect');
  const code = await approve(agent, provider.authorizationUrl, provider.state());
  if (await auth(provider, { serverUrl: mcpUrl, authorizationCode: code, fetchFn }) !== 'AUTHORIZED')
    throw new Error('not authorized');
}
