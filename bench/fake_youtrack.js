// A YouTrack stand-in that answers /api/users/me after a delay.
const http = require('http');
const [port, delay] = process.argv.slice(2).map(Number);
const me = JSON.stringify({ id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' });
http.createServer((req, res) => {
  req.resume();
  if (!req.url.startsWith('/api/users/me')) { res.writeHead(404); res.end(); return; }
  setTimeout(() => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(me); }, delay);
}).listen(port, '127.0.0.1');
