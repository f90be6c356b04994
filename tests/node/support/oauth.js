// An in-memory OAuth client of the MCP SDK, and consent given through the
// service's pages as plain HTTP requests.
import assert from 'node:assert/strict';

export const REDIRECT_URL = 'http://127.0.0.1:47219/callback';

export class MemoryOAuthProvider {
  constructor() {
    this.saved = {};
    this.authorizationUrl = undefined;
  }
  get redirectUrl() { return REDIRECT_URL; }
  get clientMetadata() {
    return { client_name: 'node sdk test', redirect_uris: [REDIRECT_URL], grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'], token_endpoint_auth_method: 'none' };
  }
  state() { return 'st8 & more'; }
  clientInformation() { return this.saved.client; }
  saveClientInformation(info) { this.saved.client = info; }
  tokens() { return this.saved.tokens; }
  saveTokens(tokens) { this.saved.tokens = tokens; }
  redirectToAuthorization(url) { this.authorizationUrl = url; }
  saveCodeVerifier(verifier) { this.saved.verifier = verifier; }
  codeVerifier() { return this.saved.verifier; }
}

// One that drops what it holds when the SDK says it is no good, as
// mcp-remote's store does: on invalid_grant every token, the working ones too,
// so that the next 401 sends its user to sign in again.
export class DroppingOAuthProvider extends MemoryOAuthProvider {
  constructor() {
    super();
    this.dropped = [];
  }
  invalidateCredentials(scope) {
    this.dropped.push(scope);
    if (scope === 'all' || scope === 'tokens') delete this.saved.tokens;
    if (scope === 'all' || scope === 'client') delete this.saved.client;
    if (scope === 'all' || scope === 'verifier') delete this.saved.verifier;
  }
}

// The hidden fields of the consent form, decoded.
export function consentFields(html) {
  const fields = {};
  for (const m of html.matchAll(/<input type="hidden" name="([^"]*)" value="([^"]*)">/g))
    fields[m[1]] = m[2].replaceAll('&quot;', '"').replaceAll('&#39;', "'").replaceAll('&lt;', '<')
      .replaceAll('&gt;', '>').replaceAll('&amp;', '&');
  return fields;
}

// Signed-in `agent` approves `authorizationUrl`; the code the client gets back.
export async function approve(agent, authorizationUrl, expectedState) {
  const page = await agent.get(authorizationUrl.pathname + authorizationUrl.search);
  assert.equal(page.status, 200, page.text);
  assert.match(page.text, /name="consent" value="granted"/);
  assert.equal(page.headers.get('x-frame-options'), 'DENY');
  const answer = await agent.get('/authorize?' + new URLSearchParams({ ...consentFields(page.text), consent: 'granted' }));
  assert.equal(answer.status, 302, answer.text);
  const back = new URL(answer.location);
  assert.equal(back.origin + back.pathname, REDIRECT_URL);
  assert.equal(back.searchParams.get('state'), expectedState);
  return back.searchParams.get('code');
}
