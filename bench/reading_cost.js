// The CPU `mcp serve` spends reading request bodies, from /proc of its
// process (user and system time of all its threads): per MiB of a valid
// 4 MiB tools/call, sent with Content-Length and chunked (64 KiB chunks),
// read and answered 415 unparsed (the reading alone) and as a whole call
// (parsed too); and an anonymous 4 MiB POST /mcp: whether its 401 comes
// with the head alone, and the CPU it costs, the whole body sent. COUNT (16)
// bodies each, after WARM (32) that warm the service's memory up.
const fs = require('fs');
const net = require('net');

const [port, token, pid] = [Number(process.argv[2]), process.argv[3], process.argv[4]];
const count = Number(process.env.COUNT || 16);
const warm = Number(process.env.WARM || 32);
const size = 4 * 1024 * 1024;
const MiB = 1024 * 1024;

// Milliseconds of CPU of the service's process so far, in user space (its
// own code) and in the kernel (its system calls and the loopback TCP work
// that its reads set off, which a client writing ahead charges partly to it);
// /proc counts in ticks of 10 ms.
function cpu() {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return { user: Number(fields[11]) * 10, system: Number(fields[12]) * 10 };
}
const since = (before) => { const now = cpu(); return { user: now.user - before.user, system: now.system - before.system }; };
const perMiB = (spent, mib) => `${(spent.user / mib).toFixed(2)} ms user + ${(spent.system / mib).toFixed(2)} ms system per MiB`;

// One request on a connection of its own: `head`, then `body` (a Buffer or
// null); resolves with the answer's text once the service closes, or after
// `wait` ms with what came by then.
function exchange(head, body, wait = 60000) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    const done = () => { clearTimeout(timer); socket.destroy(); resolve(answer); };
    const timer = setTimeout(done, wait);
    socket.on('data', (d) => { answer += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', done);
    socket.write(head);
    if (body) socket.write(body);
  });
}

function chunked(body) {
  const parts = [];
  for (let at = 0; at < body.length; at += 64 * 1024) {
    const piece = body.subarray(at, Math.min(body.length, at + 64 * 1024));
    parts.push(Buffer.from(`${piece.length.toString(16)}\r\n`), piece, Buffer.from('\r\n'));
  }
  parts.push(Buffer.from('0\r\n\r\n'));
  return Buffer.concat(parts);
}

// A tools/call of `bytes` bytes whose argument is one long string.
function toolCall(bytes, id) {
  const head = `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"get_current_user","arguments":{"a":"`;
  const tail = '"}}}';
  return Buffer.concat([Buffer.from(head), Buffer.alloc(bytes - head.length - tail.length, 'x'), Buffer.from(tail)]);
}

const status = (answer) => answer.slice(9, 12);

(async () => {
  const init = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  const opened = await exchange(`POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAuthorization: Bearer ${token}\r\n` +
    `Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: ${init.length}\r\n\r\n`, Buffer.from(init));
  const session = /mcp-session-id: (\w+)/i.exec(opened)[1];

  // What copying costs here, into memory in use and into memory newly mapped
  // (on a virtual machine its first touch may cost more than the copy).
  const source = Buffer.alloc(size, 'x');
  const target = Buffer.alloc(size);
  const copies = 64;
  for (const [label, into] of [['memory in use', () => target], ['new memory', () => Buffer.allocUnsafeSlow(size)]]) {
    const start = process.cpuUsage();
    for (let i = 0; i < copies; ++i) source.copy(into());
    const spent = process.cpuUsage(start);
    console.log(`  copying 4 MiB into ${label}: ${((spent.user + spent.system) / 1000 / copies / (size / MiB)).toFixed(3)} ms per MiB`);
  }

  // The service's memory warmed up first: until each I/O thread's heap has
  // room for a body, every body is read into new memory.
  const post = (contentType, framing, body) => exchange(
    `POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAuthorization: Bearer ${token}\r\n` +
    `Mcp-Session-Id: ${session}\r\nContent-Type: ${contentType}\r\nAccept: application/json, text/event-stream\r\n` +
    (framing === 'chunked' ? 'Transfer-Encoding: chunked\r\n' : `Content-Length: ${body.length}\r\n`) + '\r\n',
    framing === 'chunked' ? chunked(body) : body);
  const warming = toolCall(size, 2);
  for (let i = 0; i < warm; ++i) await post('text/plain', i % 2 ? 'chunked' : 'content-length', warming);

  for (const [label, contentType] of [['read, answered 415 unparsed', 'text/plain'], ['whole tools/call', 'application/json']]) {
    for (const framing of ['content-length', 'chunked']) {
      const statuses = {};
      const before = cpu();
      for (let i = 0; i < count; ++i) {
        const answer = await post(contentType, framing, toolCall(size, i + 2));
        statuses[status(answer)] = (statuses[status(answer)] || 0) + 1;
      }
      console.log(`  ${label}, ${framing}: ${perMiB(since(before), count * size / MiB)} ` +
                  `(answers: ${Object.entries(statuses).map(([s, n]) => `${n} x ${s}`).join(', ')})`);
    }
  }

  const anonymous = `POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: application/json\r\n` +
    `Content-Length: ${size}\r\n\r\n`;
  const headOnly = await exchange(anonymous, null, 10000);
  console.log(`  anonymous 4 MiB POST /mcp, the head alone sent: ${headOnly ? `answered ${status(headOnly)}` : 'no answer in 10 s'}`);
  const body = toolCall(size, 1);
  const before = cpu();
  for (let i = 0; i < count; ++i) {
    const answer = await exchange(anonymous, body);
    if (status(answer) !== '401') console.log(`  unexpected answer: ${answer.slice(0, 40)}`);
  }
  const spent = since(before);
  console.log(`  anonymous 4 MiB POST /mcp, the whole body sent: ${((spent.user + spent.system) / count).toFixed(2)} ms ` +
              `of CPU each (${(spent.user / count).toFixed(2)} ms user)`);
})().catch((e) => { console.error(e); process.exit(1); });
