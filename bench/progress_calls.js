// The calls an agent makes of a large project (bench/large_project.js), through
// `mcp serve` and compared with `mcp stdio`. ROUND, then the service's port and
// process id, the orvane binary, the stand-in's port, a scratch HOME and the
// access tokens of the accounts (comma-separated):
//   single  each large call alone from the first account, its text compared
//           with what `mcp stdio` answers for the same call;
//   mixed   every account at once makes 8 get_issue of 2,000 comments, 8 of
//           10,000 and 4 search_issues with top 500;
//   timeline  get_issue_timeline of the 20,000 issues of the query
//           "project: T" alone, compared the same way, with the YouTrack
//           requests each made and the VmHWM of each process.
//   same:N  the first account makes N get_issue of 10,000 comments at once,
//           each in a session of its own, each compared with `mcp stdio`'s
//           text, and the YouTrack requests of all counted beside those
//           `mcp stdio` makes for one such call.
// Prints what the calls were answered, their times and the service's VmHWM.
const http = require('http');
const { request, memoryOf } = require('./probe');
const { startStdio } = require('./stdio_session');

const [round, port, pid, orvane, ytPort, home] = process.argv.slice(2, 8);
const tokens = process.argv[8].split(',');
const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
const headers = (token, session) => ({ 'content-type': 'application/json', accept: 'application/json, text/event-stream',
  authorization: `Bearer ${token}`, ...(session ? { 'mcp-session-id': session } : {}) });

async function openSession(token) {
  const init = await request(agent, Number(port), 'POST', '/mcp', headers(token), JSON.stringify({ jsonrpc: '2.0', id: 0,
    method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
  const session = init.headers['mcp-session-id'];
  if (!session) throw new Error(`initialize failed: ${init.status} ${init.body}`);
  return session;
}

// The answer of one hosted call: its text or its error, and its time.
async function hosted(token, session, id, name, args) {
  const start = Date.now();
  const body = JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });
  const answer = await request(agent, Number(port), 'POST', '/mcp', headers(token, session), body);
  const seconds = (Date.now() - start) / 1000;
  try {
    const message = JSON.parse(answer.body);
    if (message.error) return { seconds, outcome: `${answer.status} error: ${message.error.message.slice(0, 100)}` };
    const text = message.result.content[0].text;
    return { seconds, text, outcome: message.result.isError ? `a tool error: ${text.slice(0, 100)}` : 'a result' };
  } catch (e) {
    return { seconds, outcome: `${answer.status} ${answer.body.slice(0, 100)}` };
  }
}

const calls = {
  'get_issue 10,000 comments': ['get_issue', { issue_id: 'P-10000' }],
  'get_issue_activities limit 10000': ['get_issue_activities', { issue_id: 'P-10000', limit: 10000 }],
  'list_work_items 20,000': ['list_work_items', { issue_id: 'P-10000' }],
  'list_articles 20,000': ['list_articles', {}],
  'search_issues top 1000': ['search_issues', { query: 'project: P', top: 1000 }],
};

async function single() {
  const stdio = await startStdio(orvane, `http://127.0.0.1:${ytPort}/`, home);
  const session = await openSession(tokens[0]);
  let id = 1;
  for (const [label, [name, args]] of Object.entries(calls)) {
    const served = await hosted(tokens[0], session, id++, name, args);
    const local = await stdio.call(id++, 'tools/call', { name, arguments: args });
    const same = served.text !== undefined && served.text === local.result?.content?.[0]?.text;
    console.log(`  ${label}: ${served.outcome} in ${served.seconds.toFixed(1)} s, ` +
                `${served.text ? (served.text.length / 1e6).toFixed(1) : 0} MB, same text as mcp stdio: ${same}, ` +
                `VmHWM ${memoryOf(pid, 'VmHWM')} MB`);
  }
  stdio.end();
}

// The requests the stand-in has answered so far.
async function ytRequests() {
  return Number((await request(agent, Number(ytPort), 'GET', '/bench/requests', {})).body);
}

async function timeline() {
  const stdio = await startStdio(orvane, `http://127.0.0.1:${ytPort}/`, home);
  const session = await openSession(tokens[0]);
  const args = { query: 'project: T' };
  let before = await ytRequests();
  const served = await hosted(tokens[0], session, 1, 'get_issue_timeline', args);
  const servedRequests = (await ytRequests()) - before - 1;
  before = await ytRequests();
  const stdioIdle = memoryOf(stdio.pid, 'VmRSS');
  const start = Date.now();
  const local = await stdio.call(2, 'tools/call', { name: 'get_issue_timeline', arguments: args });
  const stdioSeconds = (Date.now() - start) / 1000;
  const localRequests = (await ytRequests()) - before - 1;
  const localText = local.result?.content?.[0]?.text;
  const same = served.text !== undefined && served.text === localText;
  console.log(`  get_issue_timeline 20,000 issues: ${served.outcome} in ${served.seconds.toFixed(1)} s, ` +
              `${served.text ? (served.text.length / 1e6).toFixed(1) : 0} MB, ${servedRequests} YouTrack requests, ` +
              `same text as mcp stdio: ${same}, VmHWM ${memoryOf(pid, 'VmHWM')} MB`);
  console.log(`  mcp stdio: ${localText ? (localText.length / 1e6).toFixed(1) : 0} MB in ${stdioSeconds.toFixed(1)} s, ` +
              `${localRequests} YouTrack requests, VmHWM ${memoryOf(stdio.pid, 'VmHWM')} MB from ${stdioIdle} MB before`);
  stdio.end();
}

function tally(list) {
  const counts = {};
  for (const item of list) counts[item] = (counts[item] || 0) + 1;
  return Object.entries(counts).map(([k, v]) => `${v} x ${k}`).join('; ');
}

async function mixed() {
  const sessions = await Promise.all(tokens.map(openSession));
  const wanted = [...Array(8).fill(['get_issue', { issue_id: 'P-2000' }]),
                  ...Array(8).fill(['get_issue', { issue_id: 'P-10000' }]),
                  ...Array(4).fill(['search_issues', { query: 'project: P', top: 500 }])];
  const start = Date.now();
  let id = 1;
  const answers = await Promise.all(tokens.flatMap((token, a) =>
    wanted.map(([name, args]) => hosted(token, sessions[a], id++, name, args).then((r) => ({ ...r, name, account: a })))));
  const wall = (Date.now() - start) / 1000;
  for (const [name, label] of [['get_issue', 'get_issue'], ['search_issues', 'search_issues']]) {
    const mine = answers.filter((r) => r.name === name);
    console.log(`  ${label}: ${tally(mine.map((r) => r.outcome))}; slowest ${Math.max(...mine.map((r) => r.seconds)).toFixed(1)} s`);
  }
  const answered = answers.filter((r) => r.outcome === 'a result').length;
  console.log(`  ${tokens.length} account(s): ${answered} of ${answers.length} answered with a result, ` +
              `all within ${wall.toFixed(1)} s, VmHWM ${memoryOf(pid, 'VmHWM')} MB`);
}

async function ytRequests(method) {
  const answer = await request(agent, Number(ytPort), method, '/requests', {}, '');
  return JSON.parse(answer.body).requests;
}

async function same(n) {
  const [name, args] = calls['get_issue 10,000 comments'];
  const stdio = await startStdio(orvane, `http://127.0.0.1:${ytPort}/`, home);
  await ytRequests('DELETE');
  let start = Date.now();
  const local = await stdio.call(1, 'tools/call', { name, arguments: args });
  const alone = (Date.now() - start) / 1000;
  const perCall = await ytRequests('GET');
  stdio.end();
  const want = local.result?.content?.[0]?.text;
  const sessions = await Promise.all(Array.from({ length: n }, () => openSession(tokens[0])));
  await ytRequests('DELETE');
  start = Date.now();
  const answers = await Promise.all(sessions.map((session, i) => hosted(tokens[0], session, i + 1, name, args)));
  const wall = (Date.now() - start) / 1000;
  const made = await ytRequests('GET');
  const sameText = answers.filter((r) => r.text !== undefined && r.text === want).length;
  console.log(`  ${n} at once: ${tally(answers.map((r) => r.outcome))}; ${sameText} of ${n} with mcp stdio's text; ` +
              `slowest ${Math.max(...answers.map((r) => r.seconds)).toFixed(1)} s, all within ${wall.toFixed(1)} s ` +
              `(one alone over mcp stdio: ${alone.toFixed(1)} s, so ${(alone * n).toFixed(1)} s one after another); ` +
              `YouTrack requests ${made}, ${(made / (perCall * n)).toFixed(2)} times mcp stdio's ${perCall * n}; ` +
              `VmHWM ${memoryOf(pid, 'VmHWM')} MB`);
}

(round.startsWith('same:') ? same(Number(round.slice(5))) : ({ single, mixed, timeline })[round]()).catch((e) => { console.error(e); process.exit(1); });
