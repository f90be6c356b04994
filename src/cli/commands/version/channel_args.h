// The arguments `version check` and `version update` both take: which
// channel to ask and which release train to follow.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/version/channel.h"
#include "cli/grammar/command.h"

namespace orvane::commands::version {

// The paragraph on the two release trains both long helps carry, with the
// blank lines around it.
extern const std::string_view kTrainsHelp;

// `--url`, unbound.
grammar::Arg url_arg();

// The words `--train` takes.
std::vector<grammar::Choice<cli::Train>> train_choices();

// `--train`, bound to the record's `train`.
template <class T>
grammar::Arg train_arg(std::string help) {
  return grammar::Arg("train")
      .long_name("train")
      .value_name("TRAIN")
      .into(&T::train, train_choices())
      .help(std::move(help));
}

}  // namespace orvane::commands::version
