// A YouTrack stand-in of a large project, for the calls an agent makes of it
// in parallel (bench/progress_calls.sh): answers in the shapes YouTrack gives,
// paged by $top and $skip, every reply made once and kept.
//   /api/users/me                       the bench user
//   /api/issues/P-<N>                   issue P-<N> with N comments (also
//                                       N activities and 2N work items)
//   /api/issues?query=...&$top=T        T issues of 2 KiB descriptions and
//                                       ten custom fields, each in one sprint
//   /api/issues/<id>/sprints            that sprint
//   /api/articles                       ARTICLES (20000) articles
//   /api/issues?query=project: T        TIMELINE (20000) hits T-0, T-1, ...
//   /api/issues/T-<N>                   a timeline issue: twelve custom
//                                       fields, dates, estimation, assignee
//                                       and seven link slots
//   /bench/requests                     the requests answered so far
//   /requests                           how many requests it answered (GET),
//                                       and DELETE to count from zero
// Every reply but /requests waits PAGE_MS (0) first, as a real server's pages take.
// Usage: node large_project.js PORT
const http = require('http');
const [port] = process.argv.slice(2).map(Number);
const articles = Number(process.env.ARTICLES || 20000);
const timelineIssues = Number(process.env.TIMELINE || 20000);
let answered = 0;
const pageMs = Number(process.env.PAGE_MS || 0);
let requests = 0;
const json = (res, body) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(body); };
const author = (i) => ({ login: `user${i % 50}`, fullName: `User Number ${i % 50}`, $type: 'User' });
const text = (i, bytes) => `Line ${i}: ` + 'lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(Math.ceil(bytes / 57)).slice(0, bytes);

function comment(i) {
  return { id: `4-${i}`, created: 1700000000000 + i * 1000, updated: 1700000000000 + i * 2000, text: text(i, 400),
           author: author(i), $type: 'IssueComment' };
}
function activity(i) {
  return { id: `9-${i}`, timestamp: 1700000000000 + i * 1000, author: author(i), category: { id: 'CustomFieldCategory' },
           field: { name: 'State', presentation: 'State' }, added: [{ name: 'Fixed', $type: 'StateBundleElement' }],
           removed: [{ name: 'Open', $type: 'StateBundleElement' }], $type: 'CustomFieldActivityItem' };
}
function workItem(i) {
  return { id: `7-${i}`, date: 1700000000000 + i * 86400, duration: { minutes: 30 + (i % 90), presentation: `${30 + (i % 90)}m` },
           author: author(i), text: text(i, 120), $type: 'IssueWorkItem' };
}
function field(name, value) { return { name, value, $type: 'SingleEnumIssueCustomField' }; }
function searchIssue(i) {
  const fields = [];
  for (let f = 0; f < 10; ++f) fields.push(field(`Field ${f}`, { name: `Value ${(i + f) % 7}`, $type: 'EnumBundleElement' }));
  return { id: `2-${i}`, idReadable: `S-${i}`, summary: `Search result ${i}`, description: text(i, 2048),
           customFields: fields, $type: 'Issue' };
}
function timelineIssue(i) {
  const day = 86400000;
  const start = 1704067200000 + (i % 365) * day;
  const fields = [
    field('Priority', { name: 'Normal', $type: 'EnumBundleElement' }), field('Type', { name: 'Task', $type: 'EnumBundleElement' }),
    field('State', { name: `State ${i % 4}`, $type: 'StateBundleElement' }), field('Subsystem', null),
    { name: 'Assignee', value: author(i), $type: 'SingleUserIssueCustomField' },
    { name: 'Fix versions', value: [{ name: '2.0', $type: 'VersionBundleElement' }], $type: 'MultiVersionIssueCustomField' },
    { name: 'Affected versions', value: [], $type: 'MultiVersionIssueCustomField' },
    { name: 'Estimation', value: { minutes: 480 * (1 + (i % 5)), presentation: `${1 + (i % 5)}d`, $type: 'PeriodValue' },
      $type: 'PeriodIssueCustomField' },
    { name: 'Spent time', value: null, $type: 'PeriodIssueCustomField' },
    { name: 'Start date', value: start, $type: 'DateIssueCustomField' },
    { name: 'Due date', value: i % 3 === 0 ? start + 7 * day : null, $type: 'DateIssueCustomField' },
    { name: 'Story points', value: i % 8, $type: 'SimpleIssueCustomField' },
  ];
  const slot = (direction, name, outward, inward, ids) => ({ direction,
    linkType: { name, sourceToTarget: outward, targetToSource: inward, $type: 'IssueLinkType' },
    issues: ids.map((id) => ({ idReadable: `T-${id}`, $type: 'Issue' })), $type: 'IssueLink' });
  const head = i - (i % 10);
  const links = [
    slot('BOTH', 'Relates', 'relates to', 'relates to', i % 7 === 0 ? [i + 3] : []),
    slot('OUTWARD', 'Depend', 'depends on', 'is required for', i > 0 ? [i - 1] : []),
    slot('INWARD', 'Depend', 'depends on', 'is required for', [i + 1]),
    slot('OUTWARD', 'Duplicate', 'duplicates', 'is duplicated by', []),
    slot('INWARD', 'Duplicate', 'duplicates', 'is duplicated by', []),
    slot('OUTWARD', 'Subtask', 'parent for', 'subtask of', i === head ? [1, 2, 3, 4, 5, 6, 7, 8, 9].map((k) => i + k) : []),
    slot('INWARD', 'Subtask', 'parent for', 'subtask of', i === head ? [] : [head]),
  ];
  return { idReadable: `T-${i}`, summary: `Timeline issue ${i}`, customFields: fields, links, $type: 'Issue' };
}
function article(i) {
  return { id: `8-${i}`, idReadable: `KB-A-${i}`, summary: `Article ${i}`, content: text(i, 500),
           created: 1700000000000 + i, updated: 1700000000000 + 2 * i, hasChildren: false,
           project: { shortName: 'P', name: 'Project' }, reporter: author(i), tags: [], $type: 'Article' };
}

const made = new Map();
function kept(key, make) {
  if (!made.has(key)) made.set(key, JSON.stringify(make()));
  return made.get(key);
}
// Elements [skip, skip + top) of a list of `count` made by `make`.
function page(key, count, query, make) {
  const top = query.has('$top') ? Number(query.get('$top')) : count;
  const skip = Number(query.get('$skip') || 0);
  return kept(`${key}:${top}:${skip}`, () => {
    const out = [];
    for (let i = skip; i < Math.min(count, skip + top); ++i) out.push(make(i));
    return out;
  });
}

function issue(res, id, part, query) {
  const n = Number(id.slice(2));
  if (part === '') {
    return json(res, kept(id, () => ({ id: `2-${n}`, idReadable: id, summary: `Issue with ${n} comments`,
                                       description: text(n, 1000), customFields: [field('State', { name: 'Open' })], $type: 'Issue' })));
  }
  if (part === '/comments') return json(res, page(`${id}c`, n, query, comment));
  if (part === '/activities') return json(res, page(`${id}a`, n, query, activity));
  if (part === '/timeTracking/workItems') return json(res, page(`${id}w`, 2 * n, query, workItem));
  return json(res, '[]');
}

function serve(req, res) {
  const url = new URL(req.url, 'http://localhost');
  const path = url.pathname;
  if (path === '/bench/requests') return json(res, String(answered));
  ++answered;
  if (path.startsWith('/api/users/me')) {
    return json(res, JSON.stringify({ id: '1-1', login: 'bench', fullName: 'Bench', email: 'bench@example.com', $type: 'Me' }));
  }
  let m = path.match(/^\/api\/issues\/(P-\d+)(\/.*)?$/);
  if (m) return issue(res, m[1], m[2] || '', url.searchParams);
  m = path.match(/^\/api\/issues\/T-(\d+)$/);
  if (m) return json(res, kept(`T-${m[1]}`, () => timelineIssue(Number(m[1]))));
  m = path.match(/^\/api\/issues\/S-(\d+)\/sprints$/);
  if (m) return json(res, kept(`sprint${m[1] % 10}`, () => [{ id: `3-${m[1] % 10}`, name: `Sprint ${m[1] % 10}`, isCurrent: false,
                                                               start: 1700000000000, finish: 1700100000000, archived: false }]));
  if (path === '/api/issues' && url.searchParams.get('query') === 'project: T') {
    return json(res, page('timeline', timelineIssues, url.searchParams, (i) => ({ idReadable: `T-${i}`, $type: 'Issue' })));
  }
  if (path === '/api/issues') return json(res, page('search', 100000, url.searchParams, searchIssue));
  if (path === '/api/articles') return json(res, page('articles', articles, url.searchParams, article));
  res.writeHead(404); res.end();
}

http.createServer((req, res) => {
  req.resume();
  if (req.url === '/requests') {
    if (req.method === 'DELETE') requests = 0;
    return json(res, JSON.stringify({ requests }));
  }
  ++requests;
  if (pageMs > 0) setTimeout(() => serve(req, res), pageMs); else serve(req, res);
}).listen(port, '127.0.0.1');
