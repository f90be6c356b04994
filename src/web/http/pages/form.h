// Reading URL-encoded form bodies into named fields, before a handler's own
// steps: a body of another content type is refused with 415, a missing
// required field or a field given twice with 422. Unnamed fields are ignored.
#pragma once

#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/http/message.h"

namespace orvane::web::pages {

struct FieldSpec {
  std::string_view name;
  bool required = true;
};

// The values are wiped when the form goes, as they may hold a password.
class Form {
 public:
  Form() = default;
  Form(Form&&) = default;
  Form& operator=(Form&&) = default;
  ~Form();

  // The value of a named field; "" for an optional field that was not sent.
  const std::string& operator[](std::string_view name) const;
  // Whether the field was sent.
  bool has(std::string_view name) const;

 private:
  friend std::expected<Form, http::Response> read_form(const http::Request&, std::initializer_list<FieldSpec>);
  std::map<std::string, std::string, std::less<>> values_;
};

// The named fields of the request's body, or the refusal to send instead.
std::expected<Form, http::Response> read_form(const http::Request& request, std::initializer_list<FieldSpec> fields);

}  // namespace orvane::web::pages
