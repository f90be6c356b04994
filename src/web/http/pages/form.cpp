/*
 * Turns a URL-encoded body into a Form looked up by field name, and wipes the values when the Form
 * is destroyed. read_form has the named fields decoded, copies those present into the Form and
 * wipes the decoded originals, also when a required field is missing.
 */
#include "web/http/pages/form.h"

#include <vector>

#include <fmt/format.h>

#include "base/secret.h"
#include "web/http/oauth/extract.h"

namespace orvane::web::pages {
namespace {

// Lookup returns a reference, so an absent field needs a string that outlives the call.
const std::string kEmpty;

}  // namespace

Form::~Form() {
  for (auto& [name, value] : values_) wipe_text(value);
}

const std::string& Form::operator[](std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? kEmpty : it->second;
}

bool Form::has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::expected<Form, http::Response> read_form(const http::Request& request, std::initializer_list<FieldSpec> fields) {
  if (!oauth::has_form_content_type(request.headers))
    return std::unexpected(
        http::text_response(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`"));
  std::vector<std::string_view> names;
  for (const auto& f : fields) names.push_back(f.name);
  auto values = oauth::decode_fields(request.body.text(), names);
  if (!values)
    return std::unexpected(
        http::text_response(422, fmt::format("Failed to deserialize form body: {}", values.error().message())));
  Form form;
  std::size_t i = 0;
  // The decoded values are copied into the form and wiped here, so no copy
  // outlives the form.
  auto wipe_decoded = [&] {
    for (auto& value : *values)
      if (value) wipe_text(*value);
  };
  for (const auto& f : fields) {
    // Values come back in the order of names, so the index must advance for absent fields too.
    auto& value = (*values)[i++];
    if (!value) {
      if (f.required) {
        wipe_decoded();
        return std::unexpected(
            http::text_response(422, fmt::format("Failed to deserialize form body: missing field `{}`", f.name)));
      }
      continue;
    }
    form.values_.emplace(std::string(f.name), *value);
  }
  wipe_decoded();
  return form;
}

}  // namespace orvane::web::pages
