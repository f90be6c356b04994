/*
 * Posts one comment whose body comes from positional words, a file or standard input. The grammar
 * keeps the sources apart, run() joins the words into one string, and read_text_arg settles on the
 * body. The comment is then posted or, in a dry run, only reported.
 */
#include "cli/commands/issue/comment.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/issue/read_text_arg.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_write.h"

namespace orvane::commands::issue::comment {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Add a comment to an issue")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueCommentArgs::issue_id))
      .arg(Arg("text").value_name("TEXT").append().conflicts_with("comment_file").into(&cli::IssueCommentArgs::text))
      .arg(Arg("comment_file")
               .long_name("comment-file")
               .value_name("COMMENT_FILE")
               .conflicts_with("text")
               .help("Read the comment body from a file (\"-\" for stdin); conflicts with the positional text")
               .into(&cli::IssueCommentArgs::comment_file))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueCommentArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  std::optional<std::string> inline_text;
  // The shell splits unquoted words, so they are rejoined with single spaces: the arguments "fix",
  // "it" and "now" become "fix it now". With no words inline_text stays unset, which leaves
  // comment_file as the source.
  if (!args.text.empty()) inline_text = fmt::format("{}", fmt::join(args.text, " "));
  ORVANE_TRY_ASSIGN(std::optional<std::string> body, read_text_arg(ctx, std::move(inline_text), args.comment_file));
  // Blank bodies are posted as typed; only an empty one is refused.
  if (!body || body->empty()) return fail("comment text is required: pass it positionally or via --comment-file");

  const bool dry_run = ctx.dry_run();
  // The body is resolved and checked before this point, so a dry run also goes through
  // read_text_arg and fails on an empty comment just as a real run does.
  if (!dry_run) ORVANE_TRY(in_context(api::add_comment(client, args.issue_id, *body), "add comment"));

  ctx.report(
      args.json,
      {{"issue", args.issue_id}, {"action", "comment"}, {"text", *body}, {"dry_run", dry_run}, {"ok", true}},
      dry_run ? fmt::format("DRY-RUN: would POST a comment to {}: {}", args.issue_id, *body)
              : fmt::format("Comment added to {}.", args.issue_id));
  return {};
}

}  // namespace orvane::commands::issue::comment
