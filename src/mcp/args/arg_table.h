// The engine behind mcp/args/arg_record.h, included only by the source files
// that define argument records (it pulls in nlohmann/json.hpp). A record is
// declared once, by a table of its members with their description texts;
// decoding, the generated schema and the required list all come from that
// one table, and each member's kind from its C++ type:
//
//   std::string                               string (required)
//   std::optional<std::string>                optional string
//   std::vector<std::string>                  list of strings (required)
//   std::optional<std::vector<std::string>>   optional list of strings
//   std::uint32_t                             unsigned 32-bit (required)
//   std::optional<std::uint32_t>              optional unsigned 32-bit
//   std::optional<std::int64_t>               optional signed 64-bit
//   std::optional<bool>                       optional boolean
//
// Every record ends with `std::optional<bool> dry_run`, which the table adds
// by itself; the table says whether the schema shows it. Usage, inside the
// record's namespace:
//
//   using args_detail::describe;
//   constexpr auto arg_table(record::Of<IssueIdArgs>) {
//     using namespace args_detail;
//     return table<IssueIdArgs>("IssueIdArgs", "", DryRun::hidden,
//                               arg("issue_id", &IssueIdArgs::issue_id, kIssueIdText));
//   }
//
// and, after the namespace, ORVANE_TOOL_ARGS(ns::IssueIdArgs);
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/record.h"
#include "base/record_codec.h"
#include "mcp/args/arg_record.h"
#include "mcp/args/json_schema.h"

namespace orvane::mcp::tools::args_detail {

// Whether the schema shows `dry_run`: hidden on read-only tools' records.
enum class DryRun { hidden, published, published_without_description };

inline constexpr std::string_view kDryRunText =
    "Preview only: when true the write is skipped and the call returns what\n"
    "it would have sent.";

// The `issue_id` text that most records share.
inline constexpr std::string_view kIssueIdText =
    "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID.";

template <class C, class M>
struct Arg {
  using Member = M;
  std::string_view name;
  M C::*ptr;
  std::string_view description;  // empty: none
};

template <class C, class M>
constexpr Arg<C, M> arg(std::string_view name, M C::*ptr, std::string_view description = {}) {
  return Arg<C, M>{name, ptr, description};
}

template <class C, class... As>
struct Table {
  std::string_view title;
  std::string_view description;  // the record's own; empty: none
  DryRun dry_run;
  std::tuple<As...> args;
};

template <class C, class... As>
constexpr Table<C, As...> table(std::string_view title, std::string_view description,
                                DryRun dry_run, As... args) {
  static_assert(std::is_same_v<decltype(C::dry_run), std::optional<bool>>,
                "every argument record ends with `std::optional<bool> dry_run`");
  return Table<C, As...>{title, description, dry_run, std::tuple<As...>{args...}};
}

template <class M>
constexpr schema::Kind kind_of() {
  using std::optional, std::string, std::vector;
  if constexpr (std::is_same_v<M, string>) {
    return schema::Kind::string;
  } else if constexpr (std::is_same_v<M, optional<string>>) {
    return schema::Kind::optional_string;
  } else if constexpr (std::is_same_v<M, vector<string>>) {
    return schema::Kind::string_list;
  } else if constexpr (std::is_same_v<M, optional<vector<string>>>) {
    return schema::Kind::optional_string_list;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return schema::Kind::uint32;
  } else if constexpr (std::is_same_v<M, optional<std::uint32_t>>) {
    return schema::Kind::optional_uint32;
  } else if constexpr (std::is_same_v<M, optional<std::int64_t>>) {
    return schema::Kind::optional_int64;
  } else if constexpr (std::is_same_v<M, optional<bool>>) {
    return schema::Kind::optional_bool;
  } else {
    static_assert(sizeof(M) == 0, "not an argument member kind");
  }
}

template <class M>
constexpr record::Flags flags_of() {
  return schema::is_optional(kind_of<M>()) ? record::none : record::required;
}

template <class C, class... As>
constexpr auto record_schema(const Table<C, As...>& t) {
  return std::apply(
      [&](const auto&... a) {
        return record::schema<C>(
            t.title,
            record::field(a.name, a.ptr,
                          flags_of<typename std::remove_cvref_t<decltype(a)>::Member>())...,
            record::field("dry_run", &C::dry_run));
      },
      t.args);
}

// The decoding table of a record, found by the record framework through a
// using-declaration in the record's namespace.
template <class T>
constexpr auto describe(record::Of<T> of) -> decltype(record_schema(arg_table(of))) {
  return record_schema(arg_table(of));
}

template <class T>
inline constexpr auto table_of = arg_table(record::Of<T>{});

template <class T>
json::Json generated(const auto& t) {
  std::vector<schema::Member> members;
  std::apply(
      [&](const auto&... a) {
        (members.push_back(schema::Member{
             a.name, kind_of<typename std::remove_cvref_t<decltype(a)>::Member>(),
             a.description}),
         ...);
      },
      t.args);
  if (t.dry_run != DryRun::hidden) {
    members.push_back(schema::Member{
        "dry_run", schema::Kind::optional_bool,
        t.dry_run == DryRun::published ? kDryRunText : std::string_view{}});
  }
  return schema::object_schema(t.title, t.description, members);
}

}  // namespace orvane::mcp::tools::args_detail

namespace orvane::mcp::tools {

template <class T>
Result<T> decode_args(const json::Json& arguments) {
  if (arguments.is_null()) return record::decode_value<T>(json::Json::object());
  if (!arguments.is_object()) {
    return fail(fmt::format("invalid type: {}, expected an object of arguments",
                            json::describe_found(arguments)));
  }
  return record::decode_value<T>(arguments);
}

template <class T>
json::Json generated_schema() {
  return args_detail::generated<T>(args_detail::table_of<T>);
}

template <class T>
const json::Json& input_schema() {
  thread_local const json::Json published = [] {
    auto doc = schema::publish(generated_schema<T>());
    // Every record's root is an object schema, so publishing cannot fail.
    return doc ? std::move(*doc) : json::Json::object();
  }();
  return published;
}

template <class T>
std::string_view record_name() {
  return args_detail::table_of<T>.title;
}

}  // namespace orvane::mcp::tools

// Instantiates the routes of mcp/args/arg_record.h for one record.
#define ORVANE_TOOL_ARGS(T)                                                                    \
  template orvane::Result<T> orvane::mcp::tools::decode_args<T>(const orvane::json::Json&);   \
  template orvane::json::Json orvane::mcp::tools::generated_schema<T>();                      \
  template const orvane::json::Json& orvane::mcp::tools::input_schema<T>();                   \
  template std::string_view orvane::mcp::tools::record_name<T>()
