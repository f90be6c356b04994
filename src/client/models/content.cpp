/*
 * Names the comment, attachment and work item records described in the header to the codec's
 * routes macro.
 */
#include "client/models/content.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::IssueComment);
ORVANE_RECORD_ROUTES(orvane::models::Attachment);
ORVANE_RECORD_ROUTES(orvane::models::WorkDuration);
ORVANE_RECORD_ROUTES(orvane::models::WorkItem);
ORVANE_RECORD_ROUTES(orvane::models::WorkItemFull);
