// Argument records of the agile board and sprint tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::mcp::tools::agile {

// list_boards.
struct NoArgs {
  std::optional<bool> dry_run;
  bool operator==(const NoArgs&) const = default;
};

// get_board.
struct GetBoardArgs {
  std::string board_name;
  std::optional<bool> dry_run;
  bool operator==(const GetBoardArgs&) const = default;
};

// list_sprints.
struct ListSprintsArgs {
  std::string board_name;
  std::optional<bool> dry_run;
  bool operator==(const ListSprintsArgs&) const = default;
};

// set_issue_sprint.
struct SetSprintArgs {
  std::string issue_id;
  std::string board_name;
  std::string sprint_name;
  std::optional<bool> dry_run;
  bool operator==(const SetSprintArgs&) const = default;
};

// create_board. An empty `projects` decodes; the tool refuses it.
struct CreateBoardArgs {
  std::string name;
  std::vector<std::string> projects;
  std::optional<std::string> owner;
  std::optional<std::string> template_name;  // JSON member "template"
  std::optional<bool> dry_run;
  bool operator==(const CreateBoardArgs&) const = default;
};

// delete_board.
struct DeleteBoardArgs {
  std::string board_name;
  std::optional<bool> dry_run;
  bool operator==(const DeleteBoardArgs&) const = default;
};

// update_board. Every optional member without a value is a setting left as it
// is; false and the empty list are values. `wip` entries stay unparsed texts.
struct UpdateBoardArgs {
  std::string board_name;
  std::optional<std::string> name;
  std::optional<std::string> owner;
  std::optional<std::vector<std::string>> projects;
  std::optional<std::string> column_field;
  std::optional<std::vector<std::string>> wip;
  std::optional<std::string> swimlane_field;
  std::optional<bool> no_swimlanes;
  std::optional<bool> sprints;
  std::optional<bool> explicit_sprints;
  std::optional<std::string> estimation_field;
  std::optional<std::string> color_coding_field;
  std::optional<bool> color_coding_project;
  std::optional<std::string> backlog;
  std::optional<std::string> visible_for;
  std::optional<std::string> updateable_by;
  std::optional<bool> dry_run;
  bool operator==(const UpdateBoardArgs&) const = default;
};

std::string log_summary(const NoArgs& args);
std::string log_summary(const GetBoardArgs& args);
std::string log_summary(const ListSprintsArgs& args);
std::string log_summary(const SetSprintArgs& args);
std::string log_summary(const CreateBoardArgs& args);
std::string log_summary(const DeleteBoardArgs& args);
std::string log_summary(const UpdateBoardArgs& args);

}  // namespace orvane::mcp::tools::agile
