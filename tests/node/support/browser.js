// Debian's Chromium through playwright-core, never a downloaded browser. One
// browser per test file (playwright gives it a fresh profile directory) and
// one isolated context per test. The browser gets a home of its own, so
// that nothing it writes (its config, dconf's and fontconfig's caches) lands
// in the user's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

let browser;
let home;
after(async () => {
  await browser?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

function browserEnvironment() {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-chromium-'));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  return { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_RUNTIME_DIR: runtime };
}

// `options` as playwright's newContext takes them (a viewport, a colour scheme).
export async function newContext(t, options = {}) {
  if (!browser) {
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
      args: FLAGS, env: browserEnvironment() });
  }
  const context = await browser.newContext(options);
  t.after(() => context.close());
  return context;
}
