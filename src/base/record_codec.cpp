/*
 * Carries the part of record decoding that does not depend on the record type. The decoding
 * context keeps the path of the value being read and, on a failure, copies path and message; the
 * leaf readers take one JSON value, set their output on success and otherwise record a failure and
 * return false. The failure becomes an Error only at the end, when its place in the text is looked
 * up.
 */
#include <fmt/format.h>

#include "base/record_codec.h"

namespace orvane::record::detail {

namespace {

// The keys are copied because the views point into the JSON tree, which the text route with a room
// frees before it builds the error.
json::Path owned(const std::vector<StepView>& steps) {
  json::Path path;
  path.reserve(steps.size());
  for (const StepView& s : steps) path.push_back(json::Step{std::string(s.key), s.index, s.is_index});
  return path;
}

bool same_path(const std::vector<StepView>& steps, const json::Path& path) {
  if (steps.size() != path.size()) return false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].is_index != path[i].is_index) return false;
    if (steps[i].is_index ? steps[i].index != path[i].index : steps[i].key != path[i].key) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Compares the object's path as well as the key, so a name repeated in one object is no error in
// another that gives it once.
const json::Repeat* Ctx::repeated(std::string_view key) const {
  if (repeats_ == nullptr) return nullptr;
  for (const json::Repeat& r : *repeats_) {
    if (r.key == key && same_path(path_, r.object)) return &r;
  }
  return nullptr;
}

bool Ctx::fail(std::string message) {
  message_ = std::move(message);
  failed_at_ = owned(path_);
  // A position left by an earlier failure would otherwise be reported for this one; fail_at sets
  // its own after this call.
  position_.reset();
  return false;
}

bool Ctx::fail_at(std::string message, json::Position position) {
  fail(std::move(message));
  position_ = position;
  return false;
}

bool Ctx::fail_type(const Json& found, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", json::describe_found(found), expected));
}

Error Ctx::error(const std::string_view* text, const json::Room* room) const {
  DecodeFailure failure{json::path_text(failed_at_), position_};
  // Failures made by fail_at bring their position with them; for the others the text is searched
  // for the path, so that cost falls on failed decodes alone.
  if (text != nullptr && !failure.position) {
    failure.position = room != nullptr ? json::locate(*text, failed_at_, *room) : json::locate(*text, failed_at_);
  }
  std::string message = message_;
  if (!failure.path.empty()) message += fmt::format(" at `{}`", failure.path);
  if (failure.position) {
    message += fmt::format("{} line {} column {}", failure.path.empty() ? " at" : ",",
                           failure.position->line, failure.position->column);
  }
  return Error::with_detail(std::move(message), std::move(failure));
}

bool read_text(const Json& v, std::string& out, Ctx& ctx, bool null_empty) {
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return true;
  }
  if (v.is_null() && null_empty) {
    out.clear();
    return true;
  }
  return ctx.fail_type(v, "text");
}

bool read_int64(const Json& v, std::int64_t& out, Ctx& ctx) {
  if (auto n = json::as_int64(v)) {
    out = *n;
    return true;
  }
  if (v.is_number_unsigned()) {
    return ctx.fail(fmt::format("invalid value: {}, expected a 64-bit integer",
                                json::describe_found(v)));
  }
  return ctx.fail_type(v, "a 64-bit integer");
}

bool read_uint32(const Json& v, std::uint32_t& out, Ctx& ctx, bool null_empty) {
  if (auto n = json::as_uint32(v)) {
    out = *n;
    return true;
  }
  if (v.is_null() && null_empty) {
    out = 0;
    return true;
  }
  if (v.is_number_integer()) {  // signed or unsigned, out of range
    return ctx.fail(fmt::format("invalid value: {}, expected an unsigned 32-bit integer",
                                json::describe_found(v)));
  }
  return ctx.fail_type(v, "an unsigned 32-bit integer");
}

bool read_bool(const Json& v, bool& out, Ctx& ctx, bool null_empty) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return true;
  }
  if (v.is_null() && null_empty) {
    out = false;
    return true;
  }
  return ctx.fail_type(v, "a boolean");
}

std::string expected_record(std::string_view name) { return fmt::format("record {}", name); }

std::string expected_tagged(std::string_view name) {
  return fmt::format("tagged record {}", name);
}

std::string length_message(std::size_t found, std::string_view record, std::size_t members) {
  return fmt::format("invalid length {}, expected record {} with {} elements", found, record,
                     members);
}

// For "a.b" the first round looks up "a" and drops two characters; the second finds no dot, looks
// up "b" and returns it. A name that itself holds a dot cannot be reached, and a step through a
// list gives null.
const Json* at_path(const Json& v, std::string_view dotted) {
  const Json* node = &v;
  while (true) {
    if (!node->is_object()) return nullptr;
    std::size_t dot = dotted.find('.');
    std::string_view step = dotted.substr(0, dot);
    auto it = node->find(step);
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) return node;
    dotted.remove_prefix(dot + 1);
  }
}

Result<json::Document> parse_for_decode(std::string_view text) {
  return json::parse_document(text);
}

Result<json::Document> parse_for_decode(std::string_view text, const json::Room& room) {
  return json::parse_document(text, room);
}

}  // namespace orvane::record::detail
