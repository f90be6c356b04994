/*
 * Picks which of a link type's two verbs a link shows, by its direction, and passes the link
 * records to the codec macros.
 */
#include "client/models/link.h"

#include "base/record_codec.h"

namespace orvane::models {

std::optional<std::string> IssueLink::resolve_verb() const {
  if (direction && *direction == "INWARD") return linkType.targetToSource;
  return linkType.sourceToTarget;
}

}  // namespace orvane::models

ORVANE_RECORD_ROUTES(orvane::models::IssueLinkType);
ORVANE_RECORD_ROUTES(orvane::models::IssueLink);
ORVANE_RECORD_OUTPUT(orvane::models::IssueLinkSummary);
