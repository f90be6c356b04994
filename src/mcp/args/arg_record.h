// What every tool argument record offers, whatever its module: decoding from a
// call's arguments, its JSON Schema, its name and the digest the dispatch
// policy reads of it. Each record's module
// instantiates these for its records (see mcp/args/arg_table.h); the records
// themselves and their `log_summary` live in the module headers.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace orvane::mcp::tools {

// The record decoded from a call's `arguments` object; null stands for a call
// without arguments and reads as the empty object. Unknown members are
// skipped. The error's message describes the mismatch (the missing member,
// the JSON kind received and the one expected, or the value and the integer
// type expected); the server puts it into its "failed to deserialize
// parameters" reply.
template <class T>
Result<T> decode_args(const json::Json& arguments);

// The record's schema as generated: with its "title" and, when it has one,
// its own "description".
template <class T>
json::Json generated_schema();

// The schema sent to clients as the tool's "inputSchema" (no "title", no
// "description"), generated once per thread and kept.
template <class T>
const json::Json& input_schema();

// The record's name, the "title" of its generated schema.
template <class T>
std::string_view record_name();

// What the dispatch policy reads of a decoded record: its log summary and
// its `dry_run` (false when not sent).
struct ArgsDigest {
  std::string summary;
  bool dry_run = false;
};

template <class T>
Result<ArgsDigest> digest_args(const json::Json& arguments) {
  Result<T> args = decode_args<T>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return ArgsDigest{log_summary(*args), args->dry_run.value_or(false)};
}

}  // namespace orvane::mcp::tools
