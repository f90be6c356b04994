// A small YouTrack stand-in on 127.0.0.1: a few fixed routes, a bearer check
// and a journal of every request as received.
import { EventEmitter } from 'node:events';
import http from 'node:http';

export const TOKEN = 'perm:node-fake-token';
// An issue whose read is never answered (until the fake closes): `held` emits
// 'request' as each such read arrives.
export const STUCK_ISSUE = 'STUCK-1';

const ISSUES = [
  { id: '2-1', idReadable: 'DEMO-1', summary: 'Estimation dialog loses focus after saving', customFields: [
    { name: 'Type', value: { name: 'Bug' } }, { name: 'State', value: { name: 'In Progress' } },
    { name: 'Estimation', value: { presentation: '1d 2h' } }, { name: 'Spent time', value: { presentation: '3h' } },
    { name: 'Assignee', value: { login: 'ann', fullName: 'Ann Lee' } }] },
  { id: '2-2', idReadable: 'DEMO-2', summary: 'Export the board as CSV', customFields: [
    { name: 'Type', value: { name: 'Feature' } }, { name: 'State', value: { name: 'Open' } }] },
  { id: '2-3', idReadable: 'DEMO-3', summary: 'Crash when a sprint has no start date', customFields: [
    { name: 'Type', value: { name: 'Bug' } }, { name: 'State', value: { name: 'Fixed' } },
    { name: 'Estimation', value: { presentation: '4h' } }] },
  { id: '2-4', idReadable: 'DEMO-4', summary: 'Document the permanent token set-up for administrators', customFields: [
    { name: 'Type', value: { name: 'Task' } }, { name: 'State', value: { name: 'Submitted' } },
    { name: 'Assignee', value: { login: 'bo', fullName: 'Bo Ekström' } }] },
  { id: '2-5', idReadable: 'DEMO-5', summary: 'Search ignores quoted phrases', customFields: [
    { name: 'Type', value: { name: 'Bug' } }, { name: 'State', value: { name: 'Open' } },
    { name: 'Spent time', value: { presentation: '1w 2d' } }] },
];

function reply(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

function route(method, path) {
  if (method !== 'GET') return null;
  if (path === '/api/users/me') return [200, { id: '1-1', login: 'ann', fullName: 'Ann Lee', email: 'ann@example.com' }];
  if (path === '/api/issues') return [200, ISSUES];
  let m = path.match(/^\/api\/issues\/([^/]+)\/sprints$/);
  if (m) return [200, m[1] === 'DEMO-1' ? [{ id: 's1', name: 'Sprint 12' }] : []];
  m = path.match(/^\/api\/issues\/([^/]+)$/);
  if (m) {
    const issue = ISSUES.find((i) => i.idReadable === decodeURIComponent(m[1]) || i.id === m[1]);
    return issue ? [200, issue] : [404, { error: 'Not Found', error_description: 'Entity with id ' + m[1] + ' not found' }];
  }
  return null;
}

export async function startFakeYouTrack() {
  const journal = [];
  const held = new EventEmitter();
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      const url = new URL(req.url, 'http://fake');
      journal.push({ method: req.method, target: req.url, path: url.pathname, headers: req.headers, body });
      if (req.headers.authorization !== 'Bearer ' + TOKEN) return reply(res, 401, { error: 'Unauthorized' });
      if (url.pathname === `/api/issues/${STUCK_ISSUE}`) return held.emit('request');
      const found = route(req.method, url.pathname);
      if (!found) return reply(res, 404, { error: 'Not Found', error_description: 'no such route' });
      const [status, payload] = found;
      if (Array.isArray(payload)) {
        const skip = Number(url.searchParams.get('$skip') ?? 0);
        const top = Number(url.searchParams.get('$top') ?? payload.length);
        return reply(res, status, payload.slice(skip, skip + top));
      }
      reply(res, status, payload);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}`,
    journal,
    held,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// Started as a program: serve until killed, printing the base URL (for trying
// the command line against it by hand).
if (process.argv[1] && import.meta.url === new URL(process.argv[1], 'file://').href) {
  const yt = await startFakeYouTrack();
  console.log(`${yt.baseUrl} token ${TOKEN}`);
}
