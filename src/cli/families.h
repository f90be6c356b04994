// The top-level commands, in the order of the root help and of the
// Commands variant. A command family joins the command line by adding its
// descriptor here (and its include); nothing else needs to change.
//
// A descriptor is a struct with:
//   using Args = ...;                          its argument record
//   static constexpr std::string_view name;    the command word
//   static grammar::Command command();         its grammar sub-tree
//   static Result<Args> from_matches(const grammar::Matches&);
//   static Status run(Args, const std::optional<std::filesystem::path>& config,
//                     const std::optional<std::string>& instance, cli::Context&);
#pragma once

#include "cli/commands/auth/auth.h"
#include "cli/commands/completions/completions.h"
#include "cli/commands/config/config.h"
#include "cli/commands/list/list.h"
#include "cli/commands/open/open.h"
#include "cli/commands/search/search.h"
#include "cli/commands/server/server.h"
#include "cli/commands/tag/tag.h"
#include "cli/commands/user/user.h"

namespace orvane::cli {

template <class... Family>
struct FamilyList {};

using Families = FamilyList<
    commands::auth::Family,
    commands::list::Family,
    commands::config_cmd::Family,
    commands::user::Family,
    commands::tag::Family,
    commands::server::Family,
    commands::open::Family,
    commands::search::Family,
    commands::completions::Family>;

}  // namespace orvane::cli
