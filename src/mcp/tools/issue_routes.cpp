/*
 * Binds each issue tool's catalog entry to its argument type and handler on a router. Most
 * bindings go through add_tool, which takes the three as they are; the attachment upload builds
 * its own Route, because its handler also needs to know the kind of client source. At call time
 * that route decodes the JSON arguments, looks at the server's source, and hands dispatch a
 * callback that receives the client and the typed record.
 */
#include "mcp/tools/issue_routes.h"

#include <variant>

#include "mcp/server.h"
#include "mcp/tools/attachments.h"
#include "mcp/tools/issue_fields.h"
#include "mcp/tools/issue_history.h"
#include "mcp/tools/issues.h"
#include "mcp/tools/links.h"

namespace orvane::mcp::tools::issues {

namespace {

// The upload is the one tool whose logic depends on where the server takes
// its clients from: only the single-user server may read local files.
void add_upload_tool(Router& router) {
  const catalog::ToolSpec& spec = catalog::add_issue_attachment;
  router.add_route(Route{
      tool_record<AddAttachmentArgs>(spec),
      [spec](const OrvaneMcpServer& server, const json::Json& arguments, const RequestContext& context) -> ToolOutcome {
        Result<AddAttachmentArgs> args = decode_args<AddAttachmentArgs>(arguments);
        // A decoding failure is answered as invalid params, with the decoder's text after the
        // prefix, and the upload logic does not run.
        if (!args)
          return std::unexpected(
              error::invalid_params(fmt::format("{} {}", kDeserializePrefix, args.error().to_string())));
        // The choice is made per call from the server passed in. Every source other than Single
        // gets refused, so a newly added kind of source starts without file access.
        const LocalFiles local_files = std::holds_alternative<ClientSource::Single>(server.source().value)
                                           ? LocalFiles::allowed
                                           : LocalFiles::refused;
        // The callback captures only the enum value, so it holds no reference to this call's
        // locals.
        return server.dispatch(spec.name, spec.mode, std::move(*args), context,
                               [local_files](ClientHandle client, AddAttachmentArgs record) {
                                 return add_attachment(std::move(client), std::move(record), local_files);
                               });
      }});
}

}  // namespace

// Each argument type must match the handler's parameter, though one type may serve several tools,
// as LinkArgs does for linking and unlinking. apply_command differs in shape: it takes the tool
// name as a third parameter.
void add_issue_tools(Router& router) {
  add_tool<SearchIssuesArgs>(router, catalog::search_issues, &search_issues);
  add_tool<GetIssueArgs>(router, catalog::get_issue, &get_issue);
  add_tool<CreateIssueArgs>(router, catalog::create_issue, &create_issue);
  add_tool<UpdateIssueArgs>(router, catalog::update_issue, &update_issue);
  add_tool<DeleteIssueArgs>(router, catalog::delete_issue, &delete_issue);
  add_tool<ApplyCommandArgs>(router, catalog::apply_command, &apply_command);
  add_tool<ClearIssueFieldArgs>(router, catalog::clear_issue_field, &clear_issue_field);
  add_tool<ActivitiesArgs>(router, catalog::get_issue_activities, &get_activities);
  add_tool<IssueIdArgs>(router, catalog::list_issue_custom_fields, &list_issue_custom_fields);
  add_tool<IssueIdArgs>(router, catalog::list_issue_attachments, &list_attachments);
  add_upload_tool(router);
  add_tool<AttachmentIdArgs>(router, catalog::get_issue_attachment, &get_attachment);
  add_tool<DeleteAttachmentArgs>(router, catalog::delete_issue_attachment, &delete_attachment);
  add_tool<NoArgs>(router, catalog::list_link_types, &list_link_types);
  add_tool<TimelineArgs>(router, catalog::get_issue_timeline, &get_issue_timeline);
  add_tool<LinkArgs>(router, catalog::link_issues, &link_issues);
  add_tool<LinkArgs>(router, catalog::remove_issue_link, &remove_issue_link);
  add_tool<IssueIdArgs>(router, catalog::list_issue_links, &list_issue_links);
  add_tool<SetScheduleArgs>(router, catalog::set_issue_schedule, &set_issue_schedule);
}

}  // namespace orvane::mcp::tools::issues
