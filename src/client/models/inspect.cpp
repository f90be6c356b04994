/*
 * Names the assembled inspection and timeline records for output; TimelineConfig is not among
 * them.
 */
#include "client/models/inspect.h"

#include "base/record_codec.h"

ORVANE_RECORD_OUTPUT(orvane::models::IssueInspect);
ORVANE_RECORD_OUTPUT(orvane::models::TimelineEntry);
ORVANE_RECORD_OUTPUT(orvane::models::Timeline);
