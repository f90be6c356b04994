// `orvane mcp serve` on a free loopback port over a fresh database, and a
// tiny cookie-keeping HTTP agent for driving its pages without a browser.
import { execFile, spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { BINARY, tempDir } from './orvane.js';

// Base64 of 32 "m" and 32 "s" bytes: keys for tests only.
const MASTER_KEY = 'bW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW0=';
const SESSION_KEY = 'c3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3M=';

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A minute only catches a service that never comes up, however busy the machine.
async function waitUntilHealthy(base, child, logs) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`orvane mcp serve exited with ${child.exitCode}:\n${logs()}`);
    try {
      if ((await fetch(`${base}/healthz`)).ok) return;
    } catch { /* not listening yet */ }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`orvane mcp serve did not answer /healthz:\n${logs()}`);
}

// The service, stopped (Ctrl-C) when the test ends. It may reach the fake
// YouTrack on loopback unless `upstreamAllow` is null; `refreshGrace` is its
// --refresh-grace when given.
export async function startService(t, { adminEmail = 'admin@example.com', upstreamAllow = '127.0.0.0/8',
  refreshGrace } = {}) {
  const dir = tempDir(t, 'orvane-serve-');
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const database = path.join(dir, 'state.db');
  const allow = upstreamAllow === null ? [] : ['--upstream-allow', upstreamAllow];
  const grace = refreshGrace === undefined ? [] : ['--refresh-grace', String(refreshGrace)];
  const child = spawn(BINARY, ['mcp', 'serve', '--bind-addr', `127.0.0.1:${port}`, '--public-base-url', base,
    '--database-url', 'sqlite://' + database, ...allow, ...grace], {
    env: { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', ORVANE_MCP_MASTER_KEY: MASTER_KEY,
      ORVANE_MCP_SESSION_KEY: SESSION_KEY, ORVANE_MCP_ADMIN_EMAIL: adminEmail },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (c) => { log += c; });
  child.stderr.on('data', (c) => { log += c; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  t.after(async () => {
    if (child.exitCode === null) child.kill('SIGINT');
    await exited;
  });
  await waitUntilHealthy(base, child, () => log);
  return { base, port, database, logs: () => log };
}

// `sql` run on the running service's database by the sqlite3 shell (the
// service waits out its lock); what it printed.
export function sqlite(service, sql) {
  return new Promise((resolve, reject) => {
    execFile('sqlite3', ['-cmd', '.timeout 10000', service.database, sql], (error, stdout, stderr) => {
      if (error) reject(new Error(`sqlite3: ${stderr || error.message}`));
      else resolve(stdout.trim());
    });
  });
}

// HTTP requests that keep the service's cookies and never follow redirects.
export class Agent {
  constructor(base) {
    this.base = base;
    this.cookies = new Map();
  }

  async request(method, target, form) {
    const headers = {};
    if (this.cookies.size) headers.cookie = [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    let body;
    if (form) {
      headers['content-type'] = 'application/x-www-form-urlencoded';
      body = new URLSearchParams(form).toString();
    }
    const url = new URL(target, this.base);
    const res = await fetch(url, { method, headers, body, redirect: 'manual' });
    for (const line of res.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const eq = pair.indexOf('=');
      const name = pair.slice(0, eq).trim();
      const value = pair.slice(eq + 1).trim();
      if (value === '' || /max-age=0/i.test(line)) this.cookies.delete(name);
      else this.cookies.set(name, value);
    }
    return { status: res.status, location: res.headers.get('location'), headers: res.headers, text: await res.text() };
  }

  get(target) { return this.request('GET', target); }
  post(target, form) { return this.request('POST', target, form); }
}
