// Sends N tools/call to `mcp serve` over SESSIONS sessions, up to CONCURRENCY
// at once, optionally deleting each session once half of its calls are sent
// (its later calls are then answered 404); prints how the answers went and
// exits 1 unless every answer is JSON with its own id, a 404 after its
// session was deleted, or a 429 for a call past the account's share. With
// GONE, that many calls spread over the run are cut by their client 10 ms
// after being sent (a client gone mid-call); with DELETE_AFTER, each
// deletion waits that many ms more.
const http = require('http');
const [port, token, count, concurrency, sessions, deleting] = [Number(process.argv[2]), process.argv[3],
  Number(process.argv[4]), Number(process.argv[5]), Number(process.argv[6]), process.argv[7] === '1'];
const agent = new http.Agent({ keepAlive: true, maxSockets: concurrency });
const gone = Number(process.env.GONE || 0);
const deleteAfter = Number(process.env.DELETE_AFTER || 0);

function request(method, session, body, cut = false) {
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
                    authorization: `Bearer ${token}` };
  if (session) headers['mcp-session-id'] = session;
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: '/mcp', headers, agent }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', (e) => resolve({ status: 0, body: String(e) }));
    if (body) req.write(body);
    req.end();
    if (cut) setTimeout(() => { req.destroy(); resolve({ status: 'gone' }); }, 10);
  });
}
const rpc = (session, id, method, params, cut) =>
  request('POST', session, JSON.stringify({ jsonrpc: '2.0', id, method, params }), cut);

(async () => {
  const ids = [];
  for (let s = 0; s < sessions; ++s) {
    const init = await rpc(null, 0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {},
                                                    clientInfo: { name: 'failing', version: '1' } });
    if (!init.headers || !init.headers['mcp-session-id']) throw new Error(`initialize: ${init.status} ${init.body}`);
    ids.push(init.headers['mcp-session-id']);
  }
  const tally = { json: 0, ended_session_404: 0, refused_429: 0, gone: 0, other: {} };
  const cutEvery = gone > 0 ? Math.max(1, Math.floor(count / gone)) : 0;
  let running = 0;
  const waiting = [];
  const slot = () => (running < concurrency ? (++running, Promise.resolve()) : new Promise((r) => waiting.push(r)));
  const release = () => { const next = waiting.shift(); if (next) next(); else --running; };
  const all = [];
  const perSession = Math.ceil(count / sessions);
  let id = 1;
  for (let s = 0; s < sessions; ++s) {
    let deleted = false;
    for (let k = 0; k < perSession && id <= count; ++k) {
      const mine = id++;
      const afterDelete = deleted;
      await slot();
      const cut = cutEvery > 0 && mine % cutEvery === 0 && mine / cutEvery <= gone;
      all.push(rpc(ids[s], mine, 'tools/call', { name: 'get_current_user', arguments: {} }, cut).then((r) => {
        release();
        if (r.status === 'gone') { ++tally.gone; return; }
        let answer = null;
        try { answer = JSON.parse(r.body); } catch {}
        if (r.status === 200 && answer && answer.id === mine) ++tally.json;
        else if (r.status === 404 && (deleting && (afterDelete || deleted))) ++tally.ended_session_404;
        else if (r.status === 429 && answer && answer.id === mine) ++tally.refused_429;
        else {
          // Keyed without the call's id, so that like answers count together.
          const key = `${r.status} ${JSON.stringify(r.body.replace(/"id":\d+,?/, '').slice(0, 120))}`;
          tally.other[key] = (tally.other[key] || 0) + 1;
        }
      }));
      if (deleting && k === Math.floor(perSession / 2)) {
        deleted = true;
        const session = ids[s];
        all.push(new Promise((r) => setTimeout(r, deleteAfter)).then(() => request('DELETE', session)));
      }
    }
  }
  await Promise.all(all);
  agent.destroy();
  console.log(`  ${count} calls: ${tally.json} answered as JSON with their id, ${tally.ended_session_404} 404 after ` +
              `their session was deleted, ${tally.refused_429} refused 429 past the account's share, ${tally.gone} cut by ` +
              `their client, other: ${JSON.stringify(tally.other)}`);
  process.exit(Object.keys(tally.other).length === 0 ? 0 : 1);
})().catch((e) => { console.error(e); process.exit(1); });
