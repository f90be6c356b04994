// Debian's Chromium through playwright-core, never a downloaded browser. One
// browser per test file (playwright gives it a fresh profile directory) and
// one isolated context per test.
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

let browser;
after(() => browser?.close());

// `options` as playwright's newContext takes them (a viewport, a colour scheme).
export async function newContext(t, options = {}) {
  if (!browser) {
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: FLAGS });
  }
  const context = await browser.newContext(options);
  t.after(() => context.close());
  return context;
}
