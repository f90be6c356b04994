// The sub-commands of `issue`, in the order of its help and completion
// output. Adding one is its include plus one line at its place in the list.
//
// Each descriptor (see cli/commands/subcommand_list.h) runs as
//   static Status run(Args, const config::Config&, cli::Context&);
// the configuration loaded once by the family before any descriptor runs.
// Records repeat between link and unlink: selection is by position.
#pragma once

#include "cli/commands/issue/apply.h"
#include "cli/commands/issue/attachment.h"
#include "cli/commands/issue/clear_field.h"
#include "cli/commands/issue/comment.h"
#include "cli/commands/issue/create.h"
#include "cli/commands/issue/daily_sync.h"
#include "cli/commands/issue/delete.h"
#include "cli/commands/issue/get_field.h"
#include "cli/commands/issue/history.h"
#include "cli/commands/issue/inspect.h"
#include "cli/commands/issue/link.h"
#include "cli/commands/issue/schedule.h"
#include "cli/commands/issue/set_estimation.h"
#include "cli/commands/issue/set_field.h"
#include "cli/commands/issue/set_state.h"
#include "cli/commands/issue/sprint.h"
#include "cli/commands/issue/tag.h"
#include "cli/commands/issue/timeline.h"
#include "cli/commands/issue/update.h"
#include "cli/commands/subcommand_list.h"

namespace orvane::commands::issue {

using Subcommands = SubcommandList<
    create::Subcommand,
    update::Subcommand,
    delete_::Subcommand,
    comment::Subcommand,
    inspect::Subcommand,
    history::Subcommand,
    sprint::Subcommand,
    tag::Subcommand,
    link::Subcommand,
    link::UnlinkSubcommand,
    attachment::Subcommand,
    apply::Subcommand,
    get_field::Subcommand,
    set_field::Subcommand,
    clear_field::Subcommand,
    set_state::Subcommand,
    set_estimation::Subcommand,
    daily_sync::Subcommand,
    timeline::Subcommand,
    schedule::Subcommand>;

}  // namespace orvane::commands::issue
