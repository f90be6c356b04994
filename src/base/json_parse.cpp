// The parser behind base/json.h and base/json_room.h: parse, parse_document
// and locate, with and without a room to take what they hold from, and what
// its messages and a decode's show of a value found.
#include "base/json.h"
#include "base/json_room.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/text.h"

// The meters below follow what nlohmann's lexer and parser of 3.11 keep
// and how libstdc++ of GCC 12 grows a std::string and a std::vector: under
// another release they may no longer hold, and must be checked again.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "the parse's memory model follows nlohmann json 3.11: check it again for this release");
#if !defined(_GLIBCXX_RELEASE) || _GLIBCXX_RELEASE != 12
#error "the parse's memory model follows libstdc++ of GCC 12: check it again for this library"
#endif

namespace orvane::json {

namespace {

constexpr std::size_t block(std::size_t n) { return heap_block(n); }

// The heap a std::string's text of `length` bytes takes, copied to a block
// of its own size: none for a short one, kept in place.
constexpr std::size_t text_block(std::size_t length) { return length < 16 ? 0 : block(length + 1); }

// A buffer of the lexer, grown as libstdc++ grows a std::vector or a
// std::string: to twice its capacity once full, the old block freed after
// the new one is filled.
class Doubling {
 public:
  explicit Doubling(std::size_t in_place) : in_place_(in_place), capacity_(in_place) {}

  bool hold(std::size_t length, Meter& holding) {
    if (length <= capacity_) return true;
    const std::size_t old = heap();
    capacity_ = std::max(2 * capacity_, length);
    if (!holding.charge(heap())) return false;
    holding.free(old);
    return true;
  }
  // Its block moved out (into the tree, which holds it on), it starts again
  // empty.
  void moved() { capacity_ = in_place_; }

 private:
  std::size_t heap() const { return capacity_ > in_place_ ? block(capacity_ + 1) : 0; }

  std::size_t in_place_;  // held without the heap
  std::size_t capacity_;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The two buffers the lexer keeps as it reads, followed byte by byte and
// counted before the lexer stores the byte: the text read since the last
// string or number began (kept for its error messages, at the longest's
// capacity), and the decoded text of the string or number being read (a
// string's is moved into the tree with it). Lengths are at least the
// lexer's, so the count holds for whatever the text turns out to be.
class LexerMeter {
 public:
  explicit LexerMeter(Meter& holding) : holding_(holding) {}

  bool read(unsigned char c) {
    switch (state_) {
      case State::between:
        start(c);
        break;
      case State::number:
        if (is_number_byte(static_cast<char>(c))) {
          ++raw_;
          ++decoded_;
        } else {
          state_ = State::between;
          start(c);
        }
        break;
      case State::string:
        ++raw_;
        if (c == '"') {
          state_ = State::between;
        } else if (c == '\\') {
          state_ = State::escape;
        } else {
          ++decoded_;
        }
        break;
      case State::escape:
        ++raw_;
        if (c == 'u') {
          state_ = State::hex;
          hex_left_ = 4;
          code_ = 0;
        } else {
          ++decoded_;
          state_ = State::string;
        }
        break;
      case State::hex:
        ++raw_;
        code_ = code_ * 16 + hex_digit(c);
        if (--hex_left_ == 0) {
          decoded_ += escaped_length();
          state_ = State::string;
        }
        break;
    }
    return raw_buffer_.hold(raw_, holding_) && decoded_buffer_.hold(decoded_, holding_);
  }

  // The string just read was moved into the tree with its buffer: the
  // next one grows a buffer of its own from the start.
  void string_moved() {
    decoded_buffer_.moved();
    decoded_ = 0;
  }

 private:
  enum class State : std::uint8_t { between, number, string, escape, hex };

  void start(unsigned char c) {
    if (c == '"') {
      state_ = State::string;
      raw_ = 1;
      decoded_ = 0;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      state_ = State::number;
      raw_ = 1;
      decoded_ = 1;
    } else {
      ++raw_;  // kept with the last token's text until the next one begins
    }
  }

  static unsigned hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // the lexer refuses it
  }

  // Bytes of UTF-8 that the escape just read adds: a surrogate pair's four
  // once its second half is read.
  std::size_t escaped_length() {
    if (code_ >= 0xD800 && code_ <= 0xDBFF) {
      high_surrogate_ = true;
      return 0;
    }
    if (std::exchange(high_surrogate_, false) && code_ >= 0xDC00 && code_ <= 0xDFFF) return 4;
    return code_ < 0x80 ? 1 : code_ < 0x800 ? 2 : 3;
  }

  Meter& holding_;
  State state_ = State::between;
  std::size_t raw_ = 0;
  std::size_t decoded_ = 0;
  Doubling raw_buffer_{0};        // a std::vector<char>
  Doubling decoded_buffer_{15};   // a std::string, short ones in place
  int hex_left_ = 0;
  unsigned code_ = 0;
  bool high_surrogate_ = false;
};

// Thrown from the text's iterator when the room refuses what the lexer is
// about to store: the parse stops there.
struct Outgrown {};

// An iterator over the text that publishes how many bytes the parser has
// consumed, so that SAX events can be placed in the text, and tells a meter
// of each byte before the lexer stores it.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, std::size_t* consumed, LexerMeter* meter = nullptr)
      : p_(p), consumed_(consumed), meter_(meter) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    if (meter_ != nullptr && !meter_->read(static_cast<unsigned char>(*p_))) throw Outgrown{};
    ++p_;
    if (consumed_ != nullptr) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  std::size_t* consumed_;
  LexerMeter* meter_;
};

}  // namespace
}  // namespace orvane::json

// The token a parse error quotes, shortened to its last bytes: the lexer's
// own copy would carry a token of megabytes into the message, several times
// over while the message is built.
template <>
std::string nlohmann::detail::lexer<
    orvane::json::Json, nlohmann::detail::iterator_input_adapter<orvane::json::CountingIterator>>::get_token_string()
    const {
  constexpr std::size_t kShown = 32;
  std::size_t from = 0;
  if (token_string.size() > kShown) {
    from = token_string.size() - kShown;
    while (from < token_string.size() && (static_cast<unsigned char>(token_string[from]) & 0xC0) == 0x80) ++from;
  }
  std::string shown = from > 0 ? "..." : "";
  for (std::size_t i = from; i < token_string.size(); ++i) {
    const auto c = static_cast<unsigned char>(token_string[i]);
    if (c <= 0x1F) {
      shown += fmt::format("<U+{:04X}>", c);
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

namespace orvane::json {

namespace {

// The lexer reads one byte past a number before it knows the number ended;
// step back over it so positions point at the number's last digit.
std::size_t number_end(std::string_view text, std::size_t consumed) {
  if (consumed > 0 && consumed <= text.size() && !is_number_byte(text[consumed - 1])) {
    return consumed - 1;
  }
  return consumed;
}

std::string strip_exception_id(const std::string& what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// `s` as a message shows it: its first few dozen bytes.
std::string shortened(std::string_view s) {
  constexpr std::size_t kShown = 40;
  if (s.size() <= kShown) return std::string(s);
  return std::string(s.substr(0, text::utf8_prefix_length(s, kShown))) + "...";
}

// Builds the value tree from SAX events, watching depth and repeated names,
// and, when given a room to take them from, the bytes the tree and the
// lexer hold.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const std::size_t* consumed, Repeats repeats,
              std::vector<Repeat>* repeat_log, const Room* room = nullptr)
      : text_(text), consumed_(consumed), repeats_(repeats), repeat_log_(repeat_log), holding_(room) {
    if (room != nullptr) meter_.emplace(holding_);
  }

  // What a failed parse built is freed as a tree that was read would be.
  ~TreeBuilder() {
    for (Frame& f : frames_)
      for (auto& member : f.members) dismantle(member.second);
    dismantle(root_);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // What the text's iterator tells of each byte; none without a room.
  LexerMeter* meter() { return meter_ ? &*meter_ : nullptr; }

  bool null() { return charge(kValueBytes) && put(Json(nullptr)); }
  bool boolean(bool v) { return charge(kValueBytes) && put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return charge(kValueBytes) && put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return charge(kValueBytes) && put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return charge(kValueBytes) && put(Json(v)); }
  // The lexer's buffer is moved into the tree, counted already as it grew.
  bool string(std::string& v) {
    if (!charge(kValueBytes + kStringBytes)) return false;
    if (meter_) meter_->string_moved();
    return put(Json(std::move(v)));
  }
  bool binary(Json::binary_t&) { return stop_here("binary values are not JSON"); }

  bool start_object(std::size_t) { return charge(kValueBytes) && open(Json::object()); }
  bool start_array(std::size_t) { return charge(kValueBytes) && open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    // The member's place and its name's copy.
    if (!charge(kNameBytes + text_block(k.size()))) return false;
    Frame& f = frames_.back();
    const std::size_t hash = std::hash<std::string>{}(k);
    if (auto seen = f.find(k, hash)) {
      if (repeats_ == Repeats::reject) {
        Position p = position_at(text_, *consumed_ - 1);
        return stop_with(fmt::format("repeated member `{}` at line {} column {}", shortened(k), p.line, p.column));
      }
      if (repeat_log_ != nullptr) {
        repeat_log_->push_back(Repeat{path_of_top(), k, position_at(text_, *consumed_ - 1)});
      }
      f.slot = &f.members[*seen].second;
      f.member = *seen;
      return true;
    }
    f.add(hash);
    f.member = f.members.size();
    f.members.emplace_back(k, nullptr);
    f.slot = &f.members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // A number out of range is told without its place.
    const bool placed = dynamic_cast<const nlohmann::detail::parse_error*>(&ex) != nullptr;
    return placed ? stop_with(strip_exception_id(ex.what())) : stop_here(strip_exception_id(ex.what()));
  }

  // The room refused what the lexer was about to store.
  void outgrown() { stop_with(std::string(kOutgrown)); }

  Result<Json> finish(bool ok) {
    if (!ok || error_) return orvane::fail(error_.value_or("malformed JSON"));
    return std::move(root_);
  }

 private:
  struct Frame {
    // Objects up to this many members are searched one by one; a longer
    // one gets an index of its names.
    static constexpr std::size_t kIndexFrom = 16;

    Json* node;
    Json* slot = nullptr;  // where the next object member goes
    std::size_t member = 0;  // the object's member being read
    std::size_t next_index = 0;
    // An object's members as they are read, moved into it at its end: its
    // own members, their names const, would be copied whole, values and
    // all, each time their vector grows.
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_multimap<std::size_t, std::size_t> index;  // a name's hash -> its position

    std::optional<std::size_t> find(const std::string& name, std::size_t hash) const {
      if (members.size() > kIndexFrom) {
        for (auto [at, end] = index.equal_range(hash); at != end; ++at)
          if (members[at->second].first == name) return at->second;
        return std::nullopt;
      }
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == name) return i;
      return std::nullopt;
    }

    // Before a name of `hash` is added as the last member.
    void add(std::size_t hash) {
      if (members.size() < kIndexFrom) return;
      if (members.size() == kIndexFrom)
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(std::hash<std::string>{}(members[i].first), i);
      index.emplace(hash, members.size());
    }

    // The members read, moved into the object in their order; the index is
    // freed first.
    void end() {
      if (members.empty()) return;
      std::unordered_multimap<std::size_t, std::size_t>().swap(index);
      auto& object = static_cast<Json::object_t::Container&>(node->get_ref<Json::object_t&>());
      object.reserve(members.size());
      for (auto& [name, value] : members) object.emplace_back(std::move(name), std::move(value));
    }
  };
  // The frames' vector moves them as it grows, never copies their members.
  static_assert(std::is_nothrow_move_constructible_v<Frame>);

  Json* place() {
    if (frames_.empty()) return &root_;
    Frame& f = frames_.back();
    if (f.node->is_array()) {
      auto& array = f.node->get_ref<Json::array_t&>();
      array.emplace_back(nullptr);
      ++f.next_index;
      return &array.back();
    }
    return f.slot;
  }

  static constexpr std::string_view kOutgrown = "the tree outgrew the room it was given";

  // Counts `bytes` more of the tree before it is built.
  bool charge(std::size_t bytes) {
    if (!meter_) return true;
    return holding_.charge(bytes) || stop_with(std::string(kOutgrown));
  }

  bool put(Json&& v) {
    *place() = std::move(v);
    return true;
  }

  bool open(Json&& container) {
    if (frames_.size() >= kMaxDepth) {
      return stop_here(fmt::format("JSON nested deeper than {} levels", kMaxDepth));
    }
    // The frames' own vector, as it grows.
    const std::size_t more_frames = std::max<std::size_t>(1, 2 * frames_.size());
    if (frames_.size() == frames_.capacity() && !charge(block(sizeof(Frame) * more_frames))) return false;
    Json* node = place();
    *node = std::move(container);
    frames_.push_back(Frame{node, nullptr, 0, 0, {}, {}});
    return true;
  }

  bool close() {
    frames_.back().end();
    frames_.pop_back();
    return true;
  }

  Path path_of_top() const {
    Path path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (f.node->is_array()) {
        path.push_back(Step{{}, f.next_index - 1, true});
      } else {
        path.push_back(Step{f.members[f.member].first, 0, false});
      }
    }
    return path;
  }

  bool stop_with(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  bool stop_here(std::string message) {
    Position p = position_at(text_, *consumed_ == 0 ? 0 : *consumed_ - 1);
    return stop_with(fmt::format("{} at line {} column {}", message, p.line, p.column));
  }

  std::string_view text_;
  const std::size_t* consumed_;
  Repeats repeats_;
  std::vector<Repeat>* repeat_log_;
  Meter holding_;
  std::optional<LexerMeter> meter_;
  Json root_;
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

Result<Json> parse_with(std::string_view text, Repeats repeats, std::vector<Repeat>* log,
                        const Room* room = nullptr) {
  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed, repeats, log, room);
  CountingIterator first(text.data(), &consumed, builder.meter());
  CountingIterator last(text.data() + text.size(), nullptr);
  bool ok = false;
  try {
    ok = Json::sax_parse(first, last, &builder);
  } catch (const Outgrown&) {
    builder.outgrown();
  } catch (const std::exception& e) {
    return orvane::fail(fmt::format("malformed JSON: {}", e.what()));
  }
  // The parser takes a NUL byte for the end of the text: one after the
  // value would hide what follows it (a second value, say) unread.
  Result<Json> parsed = builder.finish(ok);
  if (const std::size_t nul = text.find('\0'); parsed && nul != std::string_view::npos) {
    const Position p = position_at(text, nul);
    return orvane::fail(fmt::format("a NUL byte after the value at line {} column {}", p.line, p.column));
  }
  return parsed;
}

// Follows the parser through `text` and stops where the value at `target`
// ends; given a room, what it and the lexer hold is taken from it first.
class Locator {
 public:
  Locator(std::string_view text, const std::size_t* consumed, const Path& target, const Room* room)
      : text_(text), consumed_(consumed), target_(target), holding_(room) {
    if (room != nullptr) meter_.emplace(holding_);
  }

  LexerMeter* meter() { return meter_ ? &*meter_ : nullptr; }

  bool null() { return scalar(false); }
  bool boolean(bool) { return scalar(false); }
  bool number_integer(Json::number_integer_t) { return scalar(true); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(true); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(true); }
  bool string(std::string&) { return scalar(false); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(std::string& k) {
    const std::size_t depth = frames_.size() - 1;
    frames_.back().on_target = depth < target_.size() && !target_[depth].is_index && target_[depth].key == k;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<Position> found() const { return found_; }

 private:
  struct Frame {
    bool is_array;
    bool on_target = false;  // the member being read is the target's step
    std::size_t index = 0;
  };

  // Does the value about to be read sit at the target path?
  bool at_target() const {
    if (frames_.size() != target_.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      const Step& s = target_[i];
      if (f.is_array != s.is_index) return false;
      if (f.is_array ? f.index != s.index : !f.on_target) return false;
    }
    return true;
  }

  void advance() {
    if (!frames_.empty() && frames_.back().is_array) ++frames_.back().index;
  }

  bool stop_here(bool number) {
    std::size_t end = number ? number_end(text_, *consumed_) : *consumed_;
    found_ = position_at(text_, end == 0 ? 0 : end - 1);
    return false;
  }

  bool scalar(bool number) {
    if (at_target()) return stop_here(number);
    advance();
    return true;
  }

  bool open(bool is_array) {
    if (at_target()) target_depth_ = frames_.size();
    // The frames' vector as it grows, and the parser's own flags of its levels.
    const std::size_t more = std::max<std::size_t>(1, 2 * frames_.size());
    if (meter_ && frames_.size() == frames_.capacity() &&
        !holding_.charge(block(sizeof(Frame) * more) + block(more / 8 + 8))) {
      return false;
    }
    frames_.push_back(Frame{is_array, false, 0});
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (target_depth_ && *target_depth_ == frames_.size()) return stop_here(false);
    advance();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  const Path& target_;
  Meter holding_;
  std::optional<LexerMeter> meter_;
  std::vector<Frame> frames_;
  std::optional<std::size_t> target_depth_;
  std::optional<Position> found_;
};

}  // namespace

Result<Json> parse(std::string_view text, Repeats repeats) {
  return parse_with(text, repeats, nullptr);
}

Result<Json> parse(std::string_view text, const Room& room, Repeats repeats) {
  return parse_with(text, repeats, nullptr, &room);
}

Result<Document> parse_document(std::string_view text) {
  Document doc;
  auto root = parse_with(text, Repeats::keep_last, &doc.repeats);
  if (!root) return std::unexpected(std::move(root).error());
  doc.root = std::make_unique<Json>(std::move(*root));
  return doc;
}

Result<Document> parse_document(std::string_view text, const Room& room) {
  Document doc;
  auto root = parse_with(text, Repeats::keep_last, &doc.repeats, &room);
  if (!root) return std::unexpected(std::move(root).error());
  doc.root = std::make_unique<Json>(std::move(*root));
  return doc;
}

namespace {

std::optional<Position> locate_with(std::string_view text, const Path& path, const Room* room) {
  std::size_t consumed = 0;
  Locator locator(text, &consumed, path, room);
  CountingIterator first(text.data(), &consumed, locator.meter());
  CountingIterator last(text.data() + text.size(), nullptr);
  try {
    Json::sax_parse(first, last, &locator);
  } catch (const Outgrown&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return locator.found();
}

}  // namespace

std::optional<Position> locate(std::string_view text, const Path& path) { return locate_with(text, path, nullptr); }

std::optional<Position> locate(std::string_view text, const Path& path, const Room& room) {
  return locate_with(text, path, &room);
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string: {
      return "string " + compact(Json(shortened(value.get_ref<const std::string&>())));
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", compact(value));
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", compact(value));
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "an unsupported value";
}

}  // namespace orvane::json
