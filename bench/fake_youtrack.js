// A YouTrack stand-in that answers /api/users/me after a delay, and issue
// P-1 in the shape SHAPE (the third argument) names:
//   description=BYTES   P-1 with a description of BYTES, its lists empty;
//   escapes=BYTES       the same, the description's BYTES of text all escapes (\n);
//   controls=BYTES      the same, escapes of a control character (\u0001);
//   endless             P-1 as a reply that never ends (a description that goes on);
//   full-pages=BYTES    P-1, and comment pages always full (100 comments of BYTES);
//   empty-pages         P-1, and comment pages always full of 100 empty comments;
//   zeros=BYTES         P-1 whose custom field's value is [0,0,...], the reply BYTES long;
//   nested=BYTES        the same, the value [[],[],...];
//   skipped=BYTES       the same [[],[],...] in a member the issue record skips;
//   hang-parts          P-1, and its lists never answered;
//   attachment=BYTES    one attachment of BYTES on P-1, downloaded at /files/a.
const http = require('http');
const [port, delay] = process.argv.slice(2, 4).map(Number);
const [shape, size] = (process.argv[4] || 'me').split('=');
const bytes = Number(size || 0);
const me = JSON.stringify({ id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' });
const issue = (description) => JSON.stringify({ id: '2-1', idReadable: 'P-1', summary: 'bench', description });
const json = (res, body) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(body); };

let page = null, described = null;
function fullPage(empty) {
  if (!page) {
    const comments = [];
    for (let i = 0; i < 100; ++i)
      comments.push(empty ? { id: `4-${i}` } : { id: `4-${i}`, text: 'c'.repeat(bytes), author: { login: 'bench' } });
    page = JSON.stringify(comments);
  }
  return page;
}

// P-1 whose reply is `bytes` long, `item` repeated in an array: as a custom
// field's value, or in a member no record reads.
function junkIssue(item, skipped) {
  const head = skipped ? '{"id":"2-1","idReadable":"P-1","summary":"bench","junk":['
                       : '{"id":"2-1","idReadable":"P-1","summary":"bench","customFields":[{"name":"Junk","value":[';
  const tail = skipped ? ']}' : ']}]}';
  const count = Math.max(1, Math.floor((bytes - head.length - tail.length) / (item.length + 1)));
  return head + Array(count).fill(item).join(',') + tail;
}

// Writes `chunk` again and again while the client takes it, until it goes.
function endless(res, first, chunk) {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.write(first);
  const more = () => { while (res.write(chunk)) {} };
  res.on('drain', more);
  res.on('close', () => res.off('drain', more));
  more();
}

function issueReply(req, res, path) {
  const part = path.slice('/api/issues/P-1'.length);
  if (shape === 'attachment' && part === '/attachments') {
    return json(res, JSON.stringify([{ id: '5-1', name: 'a.bin', url: '/files/a', size: bytes, mimeType: 'application/octet-stream' }]));
  }
  if (part === '') {
    if (shape === 'description') return json(res, described || (described = issue('x'.repeat(bytes))));
    if (shape === 'escapes') return json(res, described || (described = issue('\n'.repeat(bytes / 2))));
    if (shape === 'controls') return json(res, described || (described = issue('\u0001'.repeat(bytes / 6))));
    if (shape === 'endless') return endless(res, '{"id":"2-1","idReadable":"P-1","description":"', 'x'.repeat(64 * 1024));
    if (shape === 'zeros') return json(res, described || (described = junkIssue('0', false)));
    if (shape === 'nested') return json(res, described || (described = junkIssue('[]', false)));
    if (shape === 'skipped') return json(res, described || (described = junkIssue('[]', true)));
    return json(res, issue('bench'));
  }
  if (shape === 'hang-parts') return;  // never answered
  if (shape === 'full-pages' && part === '/comments') return json(res, fullPage(false));
  if (shape === 'empty-pages' && part === '/comments') return json(res, fullPage(true));
  return json(res, '[]');
}

http.createServer((req, res) => {
  req.resume();
  const path = req.url.split('?')[0];
  if (path.startsWith('/api/users/me')) { setTimeout(() => json(res, me), delay); return; }
  if (path.startsWith('/api/issues/P-1')) return issueReply(req, res, path);
  if (shape === 'attachment' && path === '/files/a') {
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes });
    res.end(Buffer.alloc(bytes, 7));
    return;
  }
  res.writeHead(404); res.end();
}).listen(port, '127.0.0.1');
