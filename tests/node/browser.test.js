// The hosted pages in Debian's Chromium: the account's whole life, consent to
// a registered client, the admin ban, and a hostile page on another origin.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { test } from 'node:test';
import { startFakeYouTrack, TOKEN } from './support/fake-youtrack.js';
import { newContext } from './support/browser.js';
import { Agent, startService } from './support/service.js';
import { totpCode } from './support/totp.js';

const ADMIN = 'admin@example.com';
const PASSWORD = 'correct horse battery';
const NEW_PASSWORD = 'staple battery horse correct';

async function submit(page, form, fields, urlPattern) {
  for (const [name, value] of Object.entries(fields)) await page.fill(`form[action="${form}"] [name="${name}"]`, value);
  await Promise.all([page.waitForURL(urlPattern), page.click(`form[action="${form}"] button[type=submit]`)]);
}

async function signUp(page, base, email) {
  await page.goto(`${base}/signup`);
  await submit(page, '/signup', { email, password: PASSWORD, password_confirm: PASSWORD }, '**/totp/enrol');
}

async function signIn(page, base, email, password, next) {
  await page.goto(`${base}/login`);
  await submit(page, '/login', { email, password }, next);
}

async function signOut(page) {
  await Promise.all([page.waitForURL('**/login'), page.click('form[action="/logout"] button[type=submit]')]);
}

// The client's callback, so the browser lands on a page whose URL holds the code.
async function startCallback(t) {
  const server = http.createServer((req, res) => res.end('callback reached'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }));
  return `http://127.0.0.1:${server.address().port}/callback`;
}

async function registerClient(base, redirect) {
  const res = await fetch(`${base}/register`, { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ redirect_uris: [redirect], client_name: 'Browser Test Client' }) });
  assert.equal(res.status, 201);
  return (await res.json()).client_id;
}

function authorizeQuery(clientId, redirect, state) {
  const verifier = crypto.randomBytes(32).toString('base64url');
  const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');
  const query = new URLSearchParams({ response_type: 'code', client_id: clientId, redirect_uri: redirect,
    code_challenge: challenge, code_challenge_method: 'S256', state });
  return { query: query.toString(), verifier };
}

test('browser: sign-up, second factor, instance, consent, password change and the admin ban', async (t) => {
  const yt = await startFakeYouTrack();
  t.after(() => yt.close());
  const { base } = await startService(t, { adminEmail: ADMIN });
  const context = await newContext(t);
  const page = await context.newPage();

  await signUp(page, base, ADMIN);
  const secret = (await page.textContent('p:has-text("Secret:") code')).trim();
  // This step's code, then the next one's: each stays within the accepted
  // window however late the service checks it, and the second comes after the first.
  await submit(page, '/totp/enrol', { code: totpCode(secret) }, '**/totp/enrol');
  const recovery = await page.$$eval('li code', (els) => els.map((e) => e.textContent.trim()));
  assert.ok(recovery.length >= 2, 'no recovery codes shown');
  await Promise.all([page.waitForURL('**/account'), page.click('a.primary')]);
  assert.match(await page.textContent('body'), /Two-factor authentication is on/);

  await signOut(page);
  await signIn(page, base, ADMIN, PASSWORD, '**/totp/verify');
  await submit(page, '/totp/verify', { code: totpCode(secret, 1) }, '**/account');
  assert.match(await page.textContent('body'), /signed in as admin@example\.com \(administrator\)/);

  await signOut(page);
  await signIn(page, base, ADMIN, PASSWORD, '**/totp/verify');
  await submit(page, '/totp/verify', { code: recovery[0] }, '**/account');
  assert.match(await page.textContent('body'), new RegExp(`Unused recovery codes: ${recovery.length - 1}\\.`));

  await page.goto(`${base}/instance`);
  await submit(page, '/instance', { base_url: yt.baseUrl, token: TOKEN, label: 'fake' }, '**/instance');
  assert.equal(await page.locator('form[action="/instance/test"]').count(), 1, 'the instance was not stored');
  assert.ok(yt.journal.some((r) => r.headers.authorization === 'Bearer ' + TOKEN), 'the token was not tried');

  const callback = await startCallback(t);
  const clientId = await registerClient(base, callback);
  const { query, verifier } = authorizeQuery(clientId, callback, 'browser-state');
  await page.goto(`${base}/authorize?${query}`);
  assert.match(await page.textContent('body'), /Browser Test Client/);
  await Promise.all([page.waitForURL(`${callback}**`), page.click('button[value=granted]')]);
  const back = new URL(page.url());
  assert.equal(back.searchParams.get('state'), 'browser-state');
  const token = await fetch(`${base}/token`, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'authorization_code', code: back.searchParams.get('code'),
      redirect_uri: callback, client_id: clientId, code_verifier: verifier }) });
  assert.equal(token.status, 200, await token.clone().text());
  assert.ok((await token.json()).access_token);

  await page.goto(`${base}/account`);
  await submit(page, '/account/password',
    { current_password: PASSWORD, new_password: NEW_PASSWORD, new_password_confirm: NEW_PASSWORD }, '**/account**');
  await signOut(page);
  const old = await new Agent(base).post('/login', { email: ADMIN, password: PASSWORD });
  assert.notEqual(old.status, 302, 'the old password still signs in');
  await signIn(page, base, ADMIN, NEW_PASSWORD, '**/totp/verify');
  await submit(page, '/totp/verify', { code: recovery[1] }, '**/account');

  const other = new Agent(base);
  await other.post('/signup', { email: 'bo@example.com', password: PASSWORD, password_confirm: PASSWORD });
  assert.equal((await other.get('/account')).status, 200);
  await page.goto(`${base}/admin`);
  const row = page.locator('tr', { hasText: 'bo@example.com' });
  await Promise.all([page.waitForURL('**/admin/accounts/ban'), row.locator('form[action="/admin/accounts/ban"] button').click()]);
  assert.match(await page.textContent('p.primary'), /^Banned bo@example\.com: /);
  assert.match(await page.locator('tr', { hasText: 'bo@example.com' }).textContent(), /banned/i);
  const after = await other.get('/account');
  assert.equal(after.status, 302, 'a banned account kept its session');
  assert.match(after.location, /\/login$/);
});

// Sideways scrolling of the whole page, and of each table's own box.
async function widths(page) {
  return page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    viewport: window.innerWidth,
    boxes: [...document.querySelectorAll('.scroll')].map((b) => b.scrollWidth > b.clientWidth),
  }));
}

// The WCAG contrast of every text the page draws against what lies under it
// (its own and its ancestors' backgrounds over the canvas): each element's own
// text, an input's value and its placeholder. `rules` are the selectors of the
// style rules in force that set a colour, `covered` those some measured text
// matched; `kinds` counts links, buttons, inputs and placeholders measured.
async function textContrasts(page) {
  return page.evaluate(() => {
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return { r, g, b, a };
    };
    const over = (fg, bg) => ({ r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a),
      b: fg.b * fg.a + bg.b * (1 - fg.a), a: 1 });
    const luminance = ({ r, g, b }) => {
      const lin = (c) => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const probe = document.body.appendChild(document.createElement('div'));
    probe.style.background = 'Canvas';
    const canvas = rgba(getComputedStyle(probe).backgroundColor);
    probe.remove();

    // Colour rules in force, one entry per selector of a list.
    const rules = [];
    const walk = (list) => {
      for (const rule of list) {
        if (rule instanceof CSSMediaRule) {
          if (matchMedia(rule.conditionText).matches) walk(rule.cssRules);
        } else if (rule instanceof CSSStyleRule && rule.style.color) {
          for (const part of rule.selectorText.split(',')) rules.push(part.trim());
        }
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    const matches = (el, selector, placeholder) => {
      const pseudo = selector.includes('::placeholder');
      if (pseudo !== placeholder) return false;
      const base = selector.replace('::placeholder', '');
      return base === '' || el.matches(base);
    };

    const items = [];
    const kinds = { link: 0, button: 0, input: 0, placeholder: 0 };
    const measure = (el, color, placeholder) => {
      let bg = canvas;
      const layers = [];
      for (let n = el; n; n = n.parentElement) layers.push(rgba(getComputedStyle(n).backgroundColor));
      for (const layer of layers.reverse()) bg = over(layer, bg);
      const fg = over(rgba(color), bg);
      const [hi, lo] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
      const what = el.tagName.toLowerCase() + [...el.classList].map((c) => '.' + c).join('') +
        (placeholder ? '::placeholder' : '');
      items.push({ what, color, ratio: (hi + 0.05) / (lo + 0.05),
        rules: rules.filter((r) => matches(el, r, placeholder)) });
    };
    for (const el of document.body.querySelectorAll('*')) {
      if (!el.checkVisibility()) continue;
      const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      const field = el.matches('input:not([type=hidden])');
      if (own || (field && el.value)) {
        measure(el, getComputedStyle(el).color, false);
        if (el.matches('a[href]')) kinds.link++;
        if (el.matches('button')) kinds.button++;
        if (field) kinds.input++;
      }
      if (field && el.placeholder) {
        measure(el, getComputedStyle(el, '::placeholder').color, true);
        kinds.placeholder++;
      }
    }
    return { items, rules, covered: [...new Set(items.flatMap((i) => i.rules))], kinds };
  });
}

// The lowest contrast of `.muted` text and how many were measured.
async function mutedContrast(page) {
  const muted = (await textContrasts(page)).items.filter((i) => i.rules.includes('.muted'));
  return { count: muted.length, lowest: Math.min(...muted.map((i) => i.ratio)) };
}

test('browser: a phone-wide screen: readable muted text, no sideways scroll, the e-mail kept, Delete asks first', async (t) => {
  const { base } = await startService(t, { adminEmail: ADMIN });
  const context = await newContext(t, { viewport: { width: 390, height: 844 } });
  const page = await context.newPage();

  await page.goto(`${base}/signup`);
  await submit(page, '/signup', { email: 'Admin@Example.com', password: PASSWORD, password_confirm: NEW_PASSWORD },
    '**/signup');
  assert.match(await page.textContent('p.error'), /The two passwords do not match/);
  assert.equal(await page.inputValue('form[action="/signup"] [name=email]'), 'Admin@Example.com');
  assert.equal(await page.inputValue('form[action="/signup"] [name=password]'), '');
  await submit(page, '/signup', { password: PASSWORD, password_confirm: PASSWORD }, '**/totp/enrol');

  const enrol = await widths(page);
  assert.ok(enrol.page <= enrol.viewport, `the enrolment page is ${enrol.page} px wide in ${enrol.viewport}`);
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const muted = await mutedContrast(page);
    assert.ok(muted.count > 0);
    assert.ok(muted.lowest >= 4.5, `muted text at ${muted.lowest.toFixed(2)}:1 in ${scheme}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });

  const other = 'a-rather-long-address-for-a-narrow-table@example.com';
  await new Agent(base).post('/signup', { email: other, password: PASSWORD, password_confirm: PASSWORD });
  await page.goto(`${base}/admin`);
  const admin = await widths(page);
  assert.ok(admin.page <= admin.viewport, `/admin is ${admin.page} px wide in ${admin.viewport}`);
  assert.ok(admin.boxes[0], 'the accounts table does not scroll in its own box');
  assert.ok((await mutedContrast(page)).lowest >= 4.5);

  // Delete answers a confirmation naming the account; its own button deletes.
  const row = page.locator('tr', { hasText: other });
  await Promise.all([page.waitForURL('**/admin/accounts/delete'),
    row.locator('form[action="/admin/accounts/delete"] button').click()]);
  assert.match(await page.textContent('main'), new RegExp(`Delete the account ${other}\\?`));
  const asked = await widths(page);
  assert.ok(asked.page <= asked.viewport, `the confirmation is ${asked.page} px wide in ${asked.viewport}`);
  await page.goto(`${base}/admin`);
  assert.equal(await page.locator('tr', { hasText: other }).count(), 1, 'deleted before it was confirmed');
  await Promise.all([page.waitForURL('**/admin/accounts/delete'),
    page.locator('tr', { hasText: other }).locator('form[action="/admin/accounts/delete"] button').click()]);
  await Promise.all([page.waitForResponse((r) => r.url() === `${base}/admin/accounts/delete` && r.request().method() === 'POST'),
    page.click('form[action="/admin/accounts/delete"] button.primary')]);
  assert.match(await page.textContent('p.primary'), new RegExp(`Deleted the account ${other}`));
  assert.equal(await page.locator('tr', { hasText: other }).count(), 0);
});

// A form the service refuses: the page it answers with its error shown.
async function refused(page, form, fields) {
  for (const [name, value] of Object.entries(fields)) await page.fill(`form[action="${form}"] [name="${name}"]`, value);
  await Promise.all([page.waitForResponse((r) => r.url().endsWith(form) && r.request().method() === 'POST'),
    page.click(`form[action="${form}"] button[type=submit]`)]);
  await page.locator('p.error').waitFor();
}

test('browser: every text colour reads at 4.5:1 or more in both schemes, refusals included', async (t) => {
  const { base } = await startService(t, { adminEmail: ADMIN });
  const context = await newContext(t);
  const page = await context.newPage();
  const seen = { light: new Set(), dark: new Set() };
  const rules = { light: new Set(), dark: new Set() };
  const kinds = { light: {}, dark: {} };
  const lowest = { light: { ratio: Infinity }, dark: { ratio: Infinity } };
  const measure = async (name) => {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const found = await textContrasts(page);
      assert.ok(found.items.length > 0, `${name}: no text measured`);
      const low = found.items.filter((i) => i.ratio < 4.5).map((i) => `${i.what} ${i.color} at ${i.ratio.toFixed(2)}:1`);
      assert.deepEqual(low, [], `${name} in ${scheme}`);
      for (const item of found.items) if (item.ratio < lowest[scheme].ratio) lowest[scheme] = { ...item, page: name };
      found.rules.forEach((r) => rules[scheme].add(r));
      found.covered.forEach((r) => seen[scheme].add(r));
      for (const [kind, count] of Object.entries(found.kinds)) kinds[scheme][kind] = (kinds[scheme][kind] ?? 0) + count;
    }
    await page.emulateMedia({ colorScheme: 'light' });
  };

  await page.goto(`${base}/login`);
  await refused(page, '/login', { email: 'Nobody@Example.com', password: PASSWORD });
  assert.equal(await page.inputValue('form[action="/login"] [name=email]'), 'Nobody@Example.com');
  assert.equal(await page.inputValue('form[action="/login"] [name=password]'), '');
  assert.ok(!(await page.content()).includes(PASSWORD), 'the password is echoed');
  await measure('the refused sign-in');

  await page.goto(`${base}/signup`);
  await refused(page, '/signup', { email: ADMIN, password: 'short', password_confirm: 'short' });
  await measure('the refused sign-up');
  await submit(page, '/signup', { password: PASSWORD, password_confirm: PASSWORD }, '**/totp/enrol');
  await refused(page, '/totp/enrol', { code: '000000' });
  await measure('the refused enrolment');

  await page.goto(`${base}/instance`);
  await refused(page, '/instance', { base_url: 'ftp://yt.example.com', token: 'perm:typed', label: 'Work' });
  assert.equal(await page.inputValue('form[action="/instance"] [name=base_url]'), 'ftp://yt.example.com');
  assert.equal(await page.inputValue('form[action="/instance"] [name=token]'), '');
  assert.ok(!(await page.content()).includes('perm:typed'), 'the token is echoed');
  await measure('the refused instance');

  await page.goto(`${base}/account`);
  await refused(page, '/account/password',
    { current_password: NEW_PASSWORD, new_password: NEW_PASSWORD, new_password_confirm: NEW_PASSWORD });
  await measure('the refused password change');

  const callback = await startCallback(t);
  const { query } = authorizeQuery(await registerClient(base, callback), callback, 's');
  await page.goto(`${base}/authorize?${query}`);
  await measure('the consent page');

  await new Agent(base).post('/signup', { email: 'bo@example.com', password: PASSWORD, password_confirm: PASSWORD });
  await page.goto(`${base}/admin`);
  await measure('/admin');
  await context.clearCookies();
  await page.goto(`${base}/admin`);
  assert.match(await page.textContent('main'), /administrator access is required/);
  await measure('the error page');

  for (const scheme of ['light', 'dark']) {
    const low = lowest[scheme];
    t.diagnostic(`lowest in ${scheme}: ${low.what} ${low.color} at ${low.ratio.toFixed(2)}:1 on ${low.page}`);
    assert.deepEqual([...rules[scheme]].filter((r) => !seen[scheme].has(r)), [],
      `colour rules no measured text showed in ${scheme}`);
    for (const kind of ['link', 'button', 'input', 'placeholder']) assert.ok(kinds[scheme][kind] > 0, `no ${kind} in ${scheme}`);
  }
});

// A page of the attacker, served on other loopback origins.
async function startHostile(t, base, attacker) {
  const pages = {
    '/frame': (q) => `<iframe src="${base}${q.get('path')}" width="600" height="400"></iframe>`,
    '/login-post': () => `<form method="post" action="${base}/login"><input name="email" value="${attacker}">` +
      `<input name="password" value="${PASSWORD}"></form><script>document.forms[0].submit()</script>`,
    '/settings-post': () => `<form method="post" action="${base}/admin/settings"><input name="key" value="signup_open">` +
      `<input name="value" value="false"></form><script>document.forms[0].submit()</script>`,
  };
  const handler = (req, res) => {
    const url = new URL(req.url, 'http://hostile');
    const page = pages[url.pathname];
    res.writeHead(page ? 200 : 404, { 'content-type': 'text/html' });
    res.end(page ? `<!doctype html><html><body>${page(url.searchParams)}</body></html>` : '');
  };
  // Same site, other port (127.0.0.1) and another site (127.0.0.2).
  const origins = {};
  for (const host of ['127.0.0.1', '127.0.0.2']) {
    const server = http.createServer(handler);
    await new Promise((resolve) => server.listen(0, host, resolve));
    t.after(() => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }));
    origins[host] = `http://${host}:${server.address().port}`;
  }
  return { sameSite: origins['127.0.0.1'], crossSite: origins['127.0.0.2'] };
}

// A signed-in admin's browser, an attacker's account and the attacker's pages.
async function hostileSetting(t) {
  const { base } = await startService(t, { adminEmail: ADMIN });
  const attacker = 'mallory@example.com';
  await new Agent(base).post('/signup', { email: attacker, password: PASSWORD, password_confirm: PASSWORD });
  const context = await newContext(t);
  const page = await context.newPage();
  await signUp(page, base, ADMIN);
  await page.goto(`${base}/account`);
  return { base, page, attacker, hostile: await startHostile(t, base, attacker) };
}

// What a framed page of the service shows inside the attacker's page.
async function framedText(page, url) {
  await page.goto(url, { waitUntil: 'load' });
  const frame = page.frames().find((f) => f !== page.mainFrame());
  if (!frame || frame.url().startsWith('chrome-error:')) return '';
  return frame.evaluate(() => document.body?.innerText ?? '').catch(() => '');
}

test('browser: a hostile page cannot frame the consent page', async (t) => {
  const { base, page, hostile } = await hostileSetting(t);
  const callback = await startCallback(t);
  const { query } = authorizeQuery(await registerClient(base, callback), callback, 's');
  assert.match(await page.goto(`${base}/authorize?${query}`).then(() => page.textContent('body')), /Browser Test Client/);
  for (const origin of [hostile.sameSite, hostile.crossSite])
    assert.doesNotMatch(await framedText(page, `${origin}/frame?path=${encodeURIComponent('/authorize?' + query)}`),
      /Authorize/, origin);
});

test('browser: a hostile page cannot frame /admin', async (t) => {
  const { page, hostile } = await hostileSetting(t);
  for (const origin of [hostile.sameSite, hostile.crossSite])
    assert.doesNotMatch(await framedText(page, `${origin}/frame?path=/admin`), /admin@example\.com/, origin);
});

test('browser: a cross-site sign-in post is refused and the browser stays signed in', async (t) => {
  const { base, page, hostile } = await hostileSetting(t);
  const [posted] = await Promise.all([
    page.waitForResponse((r) => r.url() === `${base}/login` && r.request().method() === 'POST'),
    page.goto(`${hostile.crossSite}/login-post`),
  ]);
  assert.equal(posted.status(), 403);
  await page.goto(`${base}/account`);
  assert.match(await page.textContent('body'), /signed in as admin@example\.com/);
});

test('browser: a same-site post from another port to /admin/settings is refused', async (t) => {
  const { base, page, hostile } = await hostileSetting(t);
  const [posted] = await Promise.all([
    page.waitForResponse((r) => r.url() === `${base}/admin/settings` && r.request().method() === 'POST'),
    page.goto(`${hostile.sameSite}/settings-post`),
  ]);
  assert.equal(posted.status(), 403);
});
