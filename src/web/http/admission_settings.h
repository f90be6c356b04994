// The bounds the service keeps on what its clients make it hold at once
// (admission.h says how they are shared).
#pragma once

#include <chrono>
#include <cstddef>

namespace orvane::web::http::admission {

// Every bound the service keeps on what its clients make it hold at once,
// all connections and accounts together. The values hold the process under
// 512 MB whatever its clients do (docs/deployment.md says the sums).
struct Settings {
  // Open connections; past it, 503 and the connection closed.
  std::size_t connections = 1000;
  // Bytes of the connections' read buffers (each charged its capacity as it
  // grows, 4 KiB at first and doubling up to 64 KiB, while a request is
  // read; a connection waiting for its next request holds none) and of what
  // their heads build (head_cost, charges.h), until the next request,
  // shared fairly: charged to the connection until its head names an
  // account, then to the account, whose connections are one holder. A
  // connection's first kReadFirstUnits (its buffer and a first head of
  // 3 KiB in 12 lines, what a browser or an MCP client sends) come from
  // anywhere in the bound, and the last 16 MiB hold them for every one of
  // the connections at once, so a head that small is read on any connection
  // admitted, whatever the others hold. Past them all together take at most
  // 48 MiB, and the connections whose heads name no account at most 16 MiB
  // of it past their first units (kAnonymousPart), so those of accounts keep
  // at least 16 MiB whatever the anonymous ones send: about 69 heads of
  // 63,936 bytes being read by connections not signed in (the others
  // sending one are refused, 503), an account alone 32 MiB (284 calls and
  // streams with heads of 30 KiB in 100 lines), a second one 16 MiB.
  std::size_t read_buffers = 64 * 1024 * 1024;
  // Bytes of memory handed to request bodies being read, grown as their
  // bytes arrive (charges.h), until their handler takes them.
  std::size_t reading_bytes = 128 * 1024 * 1024;
  // Bytes of /mcp bodies waiting for or in their parse, and of what their
  // parse holds, charged as it reads (charges.h): a tree may be many
  // times its body, which the bytes alone would not bound. A body of 4 MiB
  // that is one string counts about 19 MiB with its tree and the lexer's
  // buffers, a parse that fails in it too: an account alone parses one at a
  // time, with one more waiting for its turn. A body of small values counts
  // many times its text (json_room.h: 4 MiB of nested empty arrays about
  // 130 MiB), so one of 4 MiB passes any account's share.
  std::size_t parsing_bytes = 48 * 1024 * 1024;
  // Tool calls in progress. Each holds its connection and one to YouTrack,
  // so 400, with the 200 streams, leave 400 of the connections to the pages,
  // /token, /healthz and cancellations whatever the calls wait on; an account alone gets 200 at
  // once, a second one 100, and the last 100 are kept for accounts' first
  // calls, so a new account's call is admitted until 102 accounts hold all
  // the calls they may.
  std::size_t calls = 400;
  // Bytes held by the tool calls in progress, each charged to its account
  // from its admission until its answer's last byte is written: three times
  // its body while it runs (its decoded arguments, the request made of them
  // and that request's text), each of its YouTrack replies as it arrives
  // and what it builds of them as it is built (charges.h), and once its
  // answer is made, that answer alone until written. With the bodies being
  // read (128 MiB) and parsed it keeps the process under 512 MB. An account
  // alone gets 96 MiB: 8 calls of the 4 MiB a body may have, or 34 of
  // 960 KiB; the last 48 MiB are kept for each account's first 192 KiB.
  std::size_t call_bytes = 192 * 1024 * 1024;
  // How long a tool call may run, from the start of its handling until its
  // answer is made. The tool lane of /mcp (mcp_tool_lane, hosted.h) reads it
  // from the ledger and expires the call's cancellation past it: its waits on
  // YouTrack are cut, and what it builds of its replies stops at its next
  // charge; the transport then answers it with an error naming this bound.
  std::chrono::milliseconds call_time = std::chrono::seconds(90);
  // Open event streams (GET /mcp), shared fairly by the accounts. Each holds
  // its connection for as long as its session lives, so 200, well below the
  // connections, with the 400 calls leaves 400 of them to the pages, /token,
  // /healthz and cancellations whatever the streams and calls hold.
  std::size_t streams = 200;
};

}  // namespace orvane::web::http::admission
