// The YouTrack stand-in behind the bench's nginx: answers /api/users/me after
// the delay last set by GET /delay?ms=N (none at first), and 404 elsewhere.
const http = require('http');
const port = Number(process.argv[2]);
const me = JSON.stringify({ id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' });
let delay = 0;
http.createServer((req, res) => {
  req.resume();
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/delay') { delay = Number(url.searchParams.get('ms')); res.end(); return; }
  if (url.pathname !== '/api/users/me') { res.writeHead(404); res.end(); return; }
  const timer = setTimeout(() => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(me); }, delay);
  res.on('close', () => clearTimeout(timer));
}).listen(port, '127.0.0.1');
