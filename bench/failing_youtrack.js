// A YouTrack stand-in whose every request fails at once: "reset" resets the
// connection as soon as the request has arrived, "500" answers 500, "plain"
// answers every connection in plain HTTP as it opens (so a TLS client's
// handshake fails at once).
const http = require('http');
const net = require('net');
const [mode, port] = [process.argv[2], Number(process.argv[3])];
const body = JSON.stringify({ error: 'server_error', error_description: 'failing at once' });
const server = mode === 'plain'
  ? net.createServer((socket) => {
    socket.on('error', () => {});
    socket.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  })
  : http.createServer((req, res) => {
    if (mode === 'reset') { req.socket.resetAndDestroy(); return; }
    req.resume();
    res.writeHead(500, { 'content-type': 'application/json' });
    res.end(body);
  });
server.maxConnections = 100000;
server.listen({ port, host: '127.0.0.1', backlog: 4096 });
