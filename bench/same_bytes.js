// node's http module serving the given bodies: one thread, as the comparison.
const http = require('http');
const fs = require('fs');
const [port, healthzFile, metadataFile] = process.argv.slice(2);
const healthz = fs.readFileSync(healthzFile);
const metadata = fs.readFileSync(metadataFile);
http.createServer((req, res) => {
  if (req.url === '/healthz') {
    res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8', 'content-length': healthz.length });
    res.end(healthz);
  } else if (req.url === '/.well-known/oauth-protected-resource') {
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': metadata.length });
    res.end(metadata);
  } else {
    res.writeHead(404); res.end();
  }
}).listen(Number(port), '127.0.0.1');
