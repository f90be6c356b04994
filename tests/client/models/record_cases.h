// Table-driven checks of record decoding over both decoding routes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "base/record.h"

namespace orvane::testing {

// `expect` is the compact JSON the decoded record is written as, or "!"
// followed by a part of the expected error message.
struct RecordCase {
  std::string input;
  std::string expect;
};

template <class T>
std::string written(const T& record) {
  return json::compact(record::to_value(record));
}

// Decodes every input by the text route and, when the input parses, by the
// in-memory route too: both must give the same record or the same error.
template <class T>
void check_records(const std::vector<RecordCase>& cases,
                   std::function<std::string(const T&)> show = written<T>) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto from_text = record::decode<T>(c.input);
    auto parsed = json::parse(c.input, json::Repeats::reject);
    const bool expect_error = !c.expect.empty() && c.expect.front() == '!';
    if (expect_error) {
      ASSERT_FALSE(from_text) << show(*from_text);
      EXPECT_NE(from_text.error().message().find(c.expect.substr(1)), std::string::npos)
          << from_text.error().message();
      ASSERT_NE(from_text.error().template detail<record::DecodeFailure>(), nullptr);
      EXPECT_TRUE(from_text.error().template detail<record::DecodeFailure>()->position);
      if (parsed) {
        auto from_value = record::decode_value<T>(*parsed);
        ASSERT_FALSE(from_value);
        EXPECT_NE(from_value.error().message().find(c.expect.substr(1)), std::string::npos)
            << from_value.error().message();
      }
    } else {
      ASSERT_TRUE(from_text) << from_text.error().to_string();
      EXPECT_EQ(show(*from_text), c.expect);
      ASSERT_TRUE(parsed);
      auto from_value = record::decode_value<T>(*parsed);
      ASSERT_TRUE(from_value) << from_value.error().to_string();
      EXPECT_TRUE(*from_value == *from_text);
    }
  }
}

inline std::string fixture(const std::string& name) {
  auto text = fs::read_file(std::string(ORVANE_MODELS_FIXTURES) + "/" + name);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// A golden file without its final newline.
inline std::string golden(const std::string& name) {
  std::string text = fixture(name);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace orvane::testing
