// Shared pieces of the article command tests: article records as the fake
// server sends them, and a working directory of the test's own.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../fixture.h"

namespace orvane::testing {

struct ArticleJson {
  std::string id = "1-1";
  std::string id_readable = "KB-1";
  std::string summary = "Intro";
  std::string content = "Hello\n";
  long long updated = 1700000000000;
  std::string extra = R"(,"project":{"id":"0-1","shortName":"KB","name":"Knowledge"})";

  std::string str() const {
    return fmt::format(R"({{"id":{},"idReadable":{},"summary":{},"content":{},"updated":{}{}}})", quote(id),
                       quote(id_readable), quote(summary), quote(content), updated, extra);
  }

  // A JSON string for plain test texts (quotes, backslashes and control characters escaped).
  static std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out += c;
          }
      }
    }
    return out + "\"";
  }
};

// Runs the test inside a fresh directory below the temporary home.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace orvane::testing
