/*
 * Names custom fields, tags and issues to the codec's routes macro.
 */
#include "client/models/issue.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::CustomField);
ORVANE_RECORD_ROUTES(orvane::models::Tag);
ORVANE_RECORD_ROUTES(orvane::models::Issue);
