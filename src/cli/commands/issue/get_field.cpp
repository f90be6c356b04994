/*
 * Reads one custom field by fetching the issue's custom fields and scanning them for the name.
 * Plain output is the presentation text alone, while JSON output adds the raw value and its
 * "$type", so a reader can tell an unset field from one that merely displays as blank.
 */
#include "cli/commands/issue/get_field.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_inspect.h"
#include "client/output.h"

namespace orvane::commands::issue::get_field {

using grammar::Arg;

namespace {

// The value's "$type" when it is an object with a string "$type", else "".
std::string value_type(const json::Json& value) {
  // An array has no "$type" of its own, so it gives "" even when its elements carry one; null and
  // plain scalars do too.
  if (!value.is_object()) return "";
  auto it = value.find("$type");
  if (it == value.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Read a single custom field's current value")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueGetFieldArgs::issue_id))
      .arg(Arg("field")
               .value_name("FIELD")
               .required()
               .help("Custom field name (case-sensitive, quote when it contains spaces, e.g. \"AI Agent\")")
               .into(&cli::IssueGetFieldArgs::field))
      .arg(json_flag("Emit JSON `{\"field\",\"value\",\"raw\",\"type\"}` instead of the bare value")
               .into(&cli::IssueGetFieldArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(std::vector<models::CustomField> fields,
                    in_context(api::list_issue_custom_fields(client, args.issue_id), "fetch custom fields"));
  const models::CustomField* found = nullptr;
  for (const auto& field : fields) {
    // The comparison is exact and the first match wins. found points into fields, so that vector
    // must stay alive and unchanged while found is used below.
    if (field.name == args.field) {
      found = &field;
      break;
    }
  }
  if (found == nullptr) return fail(fmt::format("custom field '{}' not found on {}", args.field, args.issue_id));

  const std::string display = output::custom_field_value_presentation(*found);
  if (!args.json) {
    ctx.out << display << '\n';
    return {};
  }
  const json::Json& raw = found->value.get();
  json::Json doc = json::Json::object();
  doc["field"] = found->name;
  // Null is tested on the raw value, not on display, so an unset field gives a JSON null whatever
  // text the presentation chose for it. Its type is then "", because null is not an object.
  doc["value"] = raw.is_null() ? json::Json(nullptr) : json::Json(display);
  doc["type"] = value_type(raw);
  doc["raw"] = raw;
  print_json(ctx, doc);
  return {};
}

}  // namespace orvane::commands::issue::get_field
