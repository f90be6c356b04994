/*
 * Supplies the echo tools, scripted input, captured output and captured log that session tests are
 * built from. A call's JSON arguments pass through the decode_args specialization into EchoArgs,
 * and echo_logic then turns them into an answer, a preview or a chosen kind of failure. Each run
 * is recorded in one process-wide probe, so its counts carry over between tests until reset() is
 * called. The sinks return copies of what they hold, which a test can inspect while the session
 * still exists.
 */
#include "mcp/mcp_fixture.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "client/engine.h"
#include "mcp/tools/util.h"

namespace orvane::mcp::tools {

using testing::EchoArgs;

template <>
Result<EchoArgs> decode_args<EchoArgs>(const json::Json& arguments) {
  // Null counts as an empty object, so a call without arguments fails with "missing field `text`"
  // and not with a type error. The reference keeps the chosen value alive until the function
  // returns.
  const json::Json& a = arguments.is_null() ? json::Json::object() : arguments;
  if (!a.is_object()) return fail("invalid type: expected an object of arguments");
  EchoArgs out;
  auto text = a.find("text");
  if (text == a.end()) return fail("missing field `text`");
  if (!text->is_string()) return fail("invalid type: expected a string at `text`");
  out.text = text->get<std::string>();
  // An explicit null is treated like an absent field and leaves the optional empty; the same holds
  // for `fail` and `dry_run`.
  if (auto s = a.find("sleep_ms"); s != a.end() && !s->is_null()) out.sleep_ms = s->get<std::uint32_t>();
  if (auto f = a.find("fail"); f != a.end() && !f->is_null()) out.fail = f->get<std::string>();
  if (auto d = a.find("dry_run"); d != a.end() && !d->is_null()) {
    if (!d->is_boolean()) return fail("invalid type: expected a boolean at `dry_run`");
    out.dry_run = d->get<bool>();
  }
  return out;
}

template <>
json::Json generated_schema<EchoArgs>() {
  return json::Json::parse(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "title": "EchoArgs",
    "description": "Arguments of the echo tools.", "type": "object",
    "properties": {"text": {"description": "What to echo.", "type": "string"}}, "required": ["text"]})");
}

template <>
std::string_view record_name<EchoArgs>() {
  return "EchoArgs";
}

}  // namespace orvane::mcp::tools

namespace orvane::mcp::testing {

std::string log_summary(const EchoArgs& args) { return fmt::format("text={}", args.text); }

EchoProbe& echo_probe() {
  static EchoProbe probe;
  return probe;
}

LogicResult echo_logic(ClientHandle client, EchoArgs args) {
  // Counted before the pause and the failure branches, so runs that fail or throw are included.
  echo_probe().runs++;
  echo_probe().last_client = client.get();
  // Waits like a YouTrack call: suspending a suspendable call, blocking elsewhere.
  if (args.sleep_ms) client::engine::pause(std::chrono::milliseconds(*args.sleep_ms));
  // An empty optional compares unequal to every string, so without `fail` all three checks fall
  // through.
  if (args.fail == "internal") return std::unexpected(error::internal_error(std::string("HTTP 500 from x: boom")));
  if (args.fail == "invalid") return std::unexpected(error::invalid_params("text must not be empty"));
  if (args.fail == "throw") throw std::runtime_error("unexpected exception");
  if (args.dry_run.value_or(false)) {
    return tools::util::dry_run_envelope("echo_preview", args, json::Json{{"endpoint", "/echo"}, {"ok", true}});
  }
  return tools::util::json(json::Json{{"echo", args.text}});
}

std::shared_ptr<const Router> echo_router() {
  using catalog::DispatchMode;
  // The three rows share one record and one logic function and differ in name, mode and
  // description. Static storage keeps them valid for routers that outlive this call.
  static constexpr catalog::Tool kEchoTools[] = {
      catalog::tool_row<EchoArgs, &echo_logic>("echo_read", DispatchMode::read_only, "Echo the text back."),
      catalog::tool_row<EchoArgs, &echo_logic>("echo_write", DispatchMode::mutation, "Pretend to write the text."),
      catalog::tool_row<EchoArgs, &echo_logic>("echo_preview", DispatchMode::previewable_mutation, "Write or preview the text."),
  };
  return std::make_shared<const Router>(kEchoTools);
}

OrvaneMcpServer echo_server(catalog::Writes writes) {
  auto client = client::Client::create("http://127.0.0.1:1", "token");
  return OrvaneMcpServer(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(*client)}},
                         &echo_router, writes);
}

LineSource::Read ScriptedSource::read_line() {
  if (next_ >= lines_.size()) return Read{Status::end, {}};
  return Read{Status::line, lines_[next_++]};
}

Status CapturingSink::write_line(std::string_view line) {
  // A refused line is not stored. The call is qualified because the member `fail` hides the
  // function of that name.
  if (fail) return orvane::fail("Broken pipe");
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
  return {};
}

std::vector<std::string> CapturingSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<nlohmann::ordered_json> CapturingSink::messages() const {
  std::vector<nlohmann::ordered_json> out;
  for (const std::string& line : lines()) out.push_back(nlohmann::ordered_json::parse(line));
  return out;
}

// The sink is declared before the logger, so it already exists when the logger receives it.
CapturedLog::CapturedLog()
    : sink_(std::make_shared<log::MemorySink>()),
      logger_(*log::Filter::parse("orvane_mcp=trace"), log::Format::Json, sink_) {}

std::vector<nlohmann::ordered_json> CapturedLog::events() const {
  std::vector<nlohmann::ordered_json> out;
  for (const std::string& line : sink_->lines()) {
    auto raw = nlohmann::ordered_json::parse(line);
    // Lifts the fields to the top level and then adds the level, so a field called "level" would
    // be replaced by the event's own.
    nlohmann::ordered_json event = raw["fields"];
    event["level"] = raw["level"];
    if (raw.contains("span")) {
      event["span"] = raw["span"]["fields"];
      event["span_name"] = raw["span"]["name"];
    }
    out.push_back(std::move(event));
  }
  return out;
}

std::vector<std::string> CapturedLog::messages() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e["message"].get<std::string>());
  return out;
}

}  // namespace orvane::mcp::testing
