// Argument records of the work-item tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::mcp::tools::work_items {

// list_work_items.
struct ListWorkItemsArgs {
  std::string issue_id;
  std::optional<bool> dry_run;
  bool operator==(const ListWorkItemsArgs&) const = default;
};

// add_work_item. A zero duration and an empty description decode; the tool
// refuses them.
struct AddWorkItemArgs {
  std::string issue_id;
  std::uint32_t minutes = 0;
  std::string description;
  std::optional<bool> dry_run;
  bool operator==(const AddWorkItemArgs&) const = default;
};

// delete_work_item.
struct DeleteWorkItemArgs {
  std::string issue_id;
  std::string work_item_id;
  std::optional<bool> dry_run;
  bool operator==(const DeleteWorkItemArgs&) const = default;
};

std::string log_summary(const ListWorkItemsArgs& args);
std::string log_summary(const AddWorkItemArgs& args);
std::string log_summary(const DeleteWorkItemArgs& args);

}  // namespace orvane::mcp::tools::work_items
