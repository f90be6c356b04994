// The top-level commands, in the order of the root help and of the
// Commands variant. A command family joins the command line by adding its
// descriptor here (and its include); nothing else needs to change.
//
// A descriptor is a struct with:
//   using Args = ...;                          its argument record, filled
//                                              from the parse by
//                                              grammar::from_matches
//   static constexpr std::string_view name;    the command word
//   static grammar::Command command();         its grammar sub-tree
//   static Status run(Args, cli::Context&);    the global --config and
//                                              --instance are the context's
// A family with sub-commands lists them once (commands/subcommand_list.h):
// its Args is the Records of that list and its run ends in run_selected.
#pragma once

#include "cli/commands/article/article.h"
#include "cli/commands/auth/auth.h"
#include "cli/commands/board/board.h"
#include "cli/commands/completions/completions.h"
#include "cli/commands/config/config.h"
#include "cli/commands/issue/issue.h"
#include "cli/commands/list/list.h"
#include "cli/commands/mcp/mcp.h"
#include "cli/commands/open/open.h"
#include "cli/commands/project/project.h"
#include "cli/commands/search/search.h"
#include "cli/commands/server/server.h"
#include "cli/commands/sprint/sprint.h"
#include "cli/commands/tag/tag.h"
#include "cli/commands/user/user.h"
#include "cli/commands/version/version.h"
#include "cli/commands/work/work.h"

namespace orvane::cli {

template <class... Family>
struct FamilyList {};

using Families = FamilyList<
    commands::auth::Family,
    commands::list::Family,
    commands::board::Family,
    commands::sprint::Family,
    commands::issue::Family,
    commands::config_cmd::Family,
    commands::work::Family,
    commands::user::Family,
    commands::project::Family,
    commands::tag::Family,
    commands::server::Family,
    commands::article::Family,
    commands::open::Family,
    commands::search::Family,
    commands::completions::Family,
    commands::version::Family,
    commands::mcp_cmd::Family>;

}  // namespace orvane::cli
