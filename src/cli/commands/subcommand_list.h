// A command family's sub-commands, listed once. The list gives the family's
// grammar (sub-commands in list order), its record (a variant whose i-th
// alternative is the i-th descriptor's record) and its dispatch (the
// alternative picks its descriptor by position), so nothing is kept in step
// by hand.
//
// A descriptor is a struct with:
//   using Args = ...;                          its argument record
//   static grammar::Command command();         its grammar sub-tree
//   static Status run(Args, Extra...);         what the family passes on,
//                                              the Context among it
// Records may repeat between descriptors: selection is by position, never
// by record type.
#pragma once

#include <cstddef>
#include <utility>
#include <variant>

#include "base/error.h"
#include "cli/grammar/command.h"

// What families pass their descriptors, so that a descriptor's header needs
// only its record's includes and this one.
namespace orvane::config {
struct Config;
}
namespace orvane::client {
class Client;
}
namespace orvane::cli {
struct Context;
}

namespace orvane::commands {

template <class... Sub>
struct SubcommandList {};

template <class List>
struct RecordsOf;
template <class... Sub>
struct RecordsOf<SubcommandList<Sub...>> {
  using type = std::variant<typename Sub::Args...>;
};

// The family's record: the selected sub-command's record, by position.
template <class List>
using Records = typename RecordsOf<List>::type;

// Adds every listed sub-command's grammar to `family`, in list order.
template <class... Sub>
void add_subcommands(grammar::Command& family, SubcommandList<Sub...>) {
  (family.subcommand(Sub::command()), ...);
}

// Runs the descriptor whose position is the record's alternative.
template <class... Sub, class... Extra>
Status run_selected(SubcommandList<Sub...>, Records<SubcommandList<Sub...>> record, Extra&&... extra) {
  Status out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto run_one = [&]<std::size_t Index, class S>() {
      if (record.index() != Index) return false;
      out = S::run(std::get<Index>(std::move(record)), std::forward<Extra>(extra)...);
      return true;
    };
    (run_one.template operator()<I, Sub>() || ...);
  }(std::index_sequence_for<Sub...>{});
  return out;
}

}  // namespace orvane::commands
