/*
 * Prints the settings report of a board as a fixed series of sections. render_board_settings()
 * calls one function per section, and each reads the same board and writes straight to the
 * context. Absent values become "-", and absent or empty groups become a one-line notice in place
 * of their table. Sections build rows of text and pass them to print_kv() for SETTING/VALUE pairs
 * or to print_table() for wider tables, so each row must match its header's column order.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ostream>
#include <type_traits>

#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/boards.h"

namespace orvane::commands::board {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::string yes_no(bool value) { return value ? "yes" : "no"; }
// Keeps "not reported" apart from "no": an empty optional gives "-", a false one "no".
std::string yes_no(std::optional<bool> value) { return value ? yes_no(*value) : "-"; }
std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }
template <class Ref>
std::string name_or_dash(const std::optional<Ref>& ref) {
  // Only a missing reference gives "-"; a present one with an empty name gives empty text, unlike
  // or_dash().
  return ref ? ref->name : "-";
}

// Only headings heed --quiet. line() prints regardless, so notices such as "No projects." still
// appear, without their heading.
void heading(cli::Context& ctx, std::string_view text) {
  if (!ctx.quiet()) ctx.out << text << '\n';
}
void line(cli::Context& ctx, std::string_view text) { ctx.out << text << '\n'; }

// A full name "Board Bot" with login "bot" gives "Board Bot (bot)"; an empty full name leaves just
// the login.
std::string owner_text(const std::optional<models::User>& owner) {
  if (!owner) return "-";
  if (!owner->fullName.empty()) return fmt::format("{} ({})", owner->fullName, owner->login);
  return owner->login;
}

// Joins everything into one cell. An invalid board with running jobs and one error "x" reads
// "invalid; jobs running; error: x".
std::string status_text(const std::optional<models::AgileStatus>& status) {
  if (!status) return "-";
  std::string out = status->valid ? "valid" : "invalid";
  if (status->hasJobs) out += "; jobs running";
  for (const auto& e : status->errors) out += fmt::format("; error: {}", e);
  for (const auto& w : status->warnings) out += fmt::format("; warning: {}", w);
  return out;
}

// `which` picks the min or max member, so one function serves both columns. A limit with no min
// and a max of 5 gives "-" and "5"; no limit at all gives "-" for both.
std::string bound(const std::optional<models::WipLimit>& limit, std::optional<std::int64_t> models::WipLimit::*which) {
  if (!limit || !((*limit).*which)) return "-";
  return std::to_string(*((*limit).*which));
}

void general(const models::AgileBoard& board, cli::Context& ctx) {
  Rows rows{{"Name", board.name}, {"Id", board.id}, {"Owner", owner_text(board.owner)}};
  rows.emplace_back("Backlog", board.backlog ? board.backlog->name : "-");
  // The query row exists only when there is a backlog, whereas the "Backlog" row is there either
  // way.
  if (board.backlog) rows.emplace_back("Backlog query", board.backlog->query);
  rows.emplace_back("Orphans at the top", yes_no(board.orphansAtTheTop));
  rows.emplace_back("Hide orphans swimlane", yes_no(board.hideOrphansSwimlane));
  rows.emplace_back("Status", status_text(board.status));
  print_kv(rows, ctx);
}

void projects(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Projects:");
  if (board.projects.empty()) return line(ctx, "No projects.");
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : board.projects) rows.push_back({p.shortName, or_dash(p.name), p.id});
  print_table({"SHORT NAME", "NAME", "ID"}, rows, ctx);
}

void columns(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Columns:");
  if (!board.columnSettings) return line(ctx, "No column settings.");
  const auto& settings = *board.columnSettings;
  line(ctx, fmt::format("Column field: {}", name_or_dash(settings.field)));
  if (settings.columns.empty()) return line(ctx, "No columns.");
  std::vector<std::vector<std::string>> rows;
  for (const auto& c : settings.columns) {
    // The views point into the column's own field values, which stay alive while the names are
    // joined below.
    std::vector<std::string_view> names;
    for (const auto& v : c.fieldValues) names.push_back(v.name);
    // Values "Open" and "Reopened" become "Open, Reopened"; a column without values gives empty
    // text, which or_dash() turns into "-".
    const std::string values = fmt::format("{}", fmt::join(names, ", "));
    rows.push_back({or_dash(c.presentation), std::to_string(c.ordinal), yes_no(c.isResolved),
                    bound(c.wipLimit, &models::WipLimit::min), bound(c.wipLimit, &models::WipLimit::max),
                    or_dash(values)});
  }
  print_table({"COLUMN", "ORDINAL", "RESOLVED", "WIP MIN", "WIP MAX", "VALUES"}, rows, ctx);
}

// Shared by both swimlane kinds, which need the same enabled, field and values members.
template <class Lanes>
void swimlane_tables(const Lanes& lanes, std::string_view type, cli::Context& ctx) {
  Rows rows{{"Type", std::string(type)}, {"Enabled", yes_no(lanes.enabled)}, {"Field", name_or_dash(lanes.field)}};
  // Has to be a compile-time test: the default card type is read only for issue-based lanes, so
  // the other kind need not have that member.
  if constexpr (std::is_same_v<Lanes, models::IssueBasedSwimlanes>)
    if (lanes.defaultCardType) rows.emplace_back("Default card type", lanes.defaultCardType->name);
  print_kv(rows, ctx);
  if (lanes.values.empty()) return line(ctx, "No swimlane values.");
  std::vector<std::vector<std::string>> values;
  for (const auto& v : lanes.values) values.push_back({or_dash(v.name), or_dash(v.presentation)});
  print_table({"VALUE", "PRESENTATION"}, values, ctx);
}

void swimlanes(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Swimlanes:");
  if (!board.swimlaneSettings) return line(ctx, "No swimlanes.");
  // The branch is chosen at compile time for each alternative, and the last one takes any kind
  // other than the two named, so a new alternative still compiles and prints a notice.
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, models::AttributeBasedSwimlanes>) {
          swimlane_tables(kind, "attribute-based", ctx);
        } else if constexpr (std::is_same_v<K, models::IssueBasedSwimlanes>) {
          swimlane_tables(kind, "issue-based", ctx);
        } else {
          line(ctx, "Swimlane settings of an unrecognised type.");
        }
      },
      board.swimlaneSettings->kind);
}

void sprints(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Sprints:");
  // Without settings the board reads as one whose every switch is off.
  const models::SprintsSettings s = board.sprintsSettings.value_or(models::SprintsSettings{});
  // The stored switch says "disabled" while the row says "enabled", hence the negation.
  print_kv({{"Sprints enabled", yes_no(!s.disableSprints)},
            {"Explicit sprint", yes_no(s.isExplicit)},
            {"Explicit query", s.explicitQuery.value_or("-")},
            {"Card on several sprints", yes_no(s.cardOnSeveralSprints)},
            {"Hide subtasks of cards", yes_no(s.hideSubtasksOfCards)},
            {"Default sprint", name_or_dash(s.defaultSprint)},
            {"Sprint sync field", name_or_dash(s.sprintSyncField)}},
           ctx);
  if (board.sprints.empty()) return line(ctx, "No sprints.");
  std::vector<std::vector<std::string>> rows;
  // Copies the cells of each row in order, so they must line up with the five headers below.
  for (const auto& row : api::sprint_settings_rows(board.sprints)) rows.emplace_back(row.begin(), row.end());
  print_table({"SPRINT", "START", "FINISH", "CURRENT", "ARCHIVED"}, rows, ctx);
}

void estimation(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Estimation:");
  print_kv({{"Estimation field", name_or_dash(board.estimationField)},
            {"Original estimation field", name_or_dash(board.originalEstimationField)}},
           ctx);
}

void colour_coding(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Colour coding:");
  if (!board.colorCoding) return line(ctx, "No colour coding.");
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, models::FieldBasedColorCoding>) {
          print_kv({{"Type", "field-based"}, {"Field", name_or_dash(kind.prototype)}}, ctx);
        } else if constexpr (std::is_same_v<K, models::ProjectBasedColorCoding>) {
          print_kv({{"Type", "project-based"}}, ctx);
          // This return leaves only the lambda, not colour_coding(); nothing follows the visit, so
          // the section ends either way.
          if (kind.projectColors.empty()) return line(ctx, "No project colours.");
          std::vector<std::vector<std::string>> rows;
          for (const auto& pc : kind.projectColors)
            rows.push_back({pc.project ? pc.project->shortName : "-", pc.color ? or_dash(pc.color->background) : "-",
                            pc.color ? or_dash(pc.color->foreground) : "-"});
          print_table({"PROJECT", "BACKGROUND", "FOREGROUND"}, rows, ctx);
        } else {
          line(ctx, "Colour coding of an unrecognised type.");
        }
      },
      board.colorCoding->kind);
}

void card_fields(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Card fields:");
  // Missing settings and an empty field list get different notices, so a reader can tell "not
  // reported" from "none".
  if (!board.cardSettings) return line(ctx, "The server reports no card settings for this board.");
  if (board.cardSettings->fields.empty()) return line(ctx, "No card fields.");
  std::vector<std::vector<std::string>> rows;
  for (const auto& f : board.cardSettings->fields)
    rows.push_back({f.field ? or_dash(f.field->name) : "-", or_dash(f.presentation)});
  print_table({"FIELD", "PRESENTATION"}, rows, ctx);
}

void permissions(const models::AgileBoard& board, cli::Context& ctx) {
  heading(ctx, "Permissions:");
  // Each pair takes the group and the project-based flag of the same right; mixing them would
  // misreport who has access.
  print_kv({{"Visible for", render_permissions(board.visibleFor, board.visibleForProjectBased)},
            {"Updateable by", render_permissions(board.updateableBy, board.updateableByProjectBased)}},
           ctx);
}

}  // namespace

void print_kv(const std::vector<std::pair<std::string, std::string>>& rows, cli::Context& ctx) {
  table::Table table({"SETTING", "VALUE"});
  for (const auto& [label, value] : rows) table.add_row({label, value});
  commands::print_table(ctx, table);
}

void print_table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                 cli::Context& ctx) {
  table::Table table(header);
  for (const auto& row : rows) table.add_row(row);
  commands::print_table(ctx, table);
}

// A group wins over the flag: with both set, the group's name is shown. An unset flag counts as
// false.
std::string render_permissions(const std::optional<models::UserGroup>& group, std::optional<bool> project_based) {
  if (group) return or_dash(group->name);
  if (project_based.value_or(false)) return "the projects on the board";
  return "-";
}

// The order of these calls is the order of the report. The title line is dropped under --quiet,
// like the headings.
void render_board_settings(const models::AgileBoard& board, cli::Context& ctx) {
  if (!ctx.quiet()) ctx.out << fmt::format("Board: {} ({})\n", board.name, board.id);
  general(board, ctx);
  projects(board, ctx);
  columns(board, ctx);
  swimlanes(board, ctx);
  sprints(board, ctx);
  estimation(board, ctx);
  colour_coding(board, ctx);
  card_fields(board, ctx);
  permissions(board, ctx);
}

}  // namespace orvane::commands::board
