// A YouTrack stand-in serving the same issues over HTTP and HTTPS:
//   node tls_youtrack.js HTTP_PORT HTTPS_PORT CERT KEY ISSUES
// /api/issues pages ISSUES issues by $top/$skip (all of them without $top),
// /api/issues/{id}/sprints answers [], /api/users/me a user. On the HTTP port, GET /stats gives the
// connections opened on each port and GET /journal the targets requested
// over HTTPS, both since the last GET /reset.
const http = require('http');
const https = require('https');
const fs = require('fs');
const [httpPort, httpsPort, cert, key, count] = process.argv.slice(2);
const issues = Array.from({ length: Number(count) }, (_, i) => ({
  id: `2-${i + 1}`, idReadable: `B-${i + 1}`, summary: `Issue ${i + 1}`, resolved: null,
  project: { id: '0-1', shortName: 'B', name: 'Bench', $type: 'Project' }, customFields: [], $type: 'Issue',
}));
const me = { id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' };
const counts = { http: 0, https: 0 };
let journal = [];
const handler = (req, res) => {
  req.resume();
  const url = new URL(req.url, 'http://x');
  const json = (value) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(JSON.stringify(value)); };
  if (url.pathname === '/stats') return json(counts);
  if (url.pathname === '/journal') { res.writeHead(200, { 'content-type': 'text/plain' }); res.end(journal.join('\n') + '\n'); return; }
  if (url.pathname === '/reset') { counts.http = counts.https = 0; journal = []; return json(counts); }
  if (req.socket.encrypted) journal.push(req.url);
  if (url.pathname === '/api/users/me') return json(me);
  if (/^\/api\/issues\/[^/]+\/sprints$/.test(url.pathname)) return json([]);
  if (url.pathname === '/api/issues') {
    const skip = Number(url.searchParams.get('$skip') || 0);
    const top = url.searchParams.has('$top') ? Number(url.searchParams.get('$top')) : issues.length;
    return json(issues.slice(skip, skip + top));
  }
  res.writeHead(404, { 'content-type': 'application/json' });
  res.end('{"error":"Not Found"}');
};
const plain = http.createServer({ keepAliveTimeout: 60000 }, handler);
const secure = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key), keepAliveTimeout: 60000 }, handler);
plain.on('connection', () => { counts.http++; });
secure.on('secureConnection', () => { counts.https++; });
for (const s of [plain, secure]) s.maxConnections = 100000;
plain.listen({ port: Number(httpPort), host: '127.0.0.1', backlog: 4096 });
secure.listen({ port: Number(httpsPort), host: '127.0.0.1', backlog: 4096 });
