/*
 * Bundles and servers are named for input, bundle values for routes, and the flattened records for
 * fill. ProjectCustomField and VcsProcessor are also named for output, which takes a second macro
 * line each.
 */
#include "client/models/fields.h"

#include "base/record_codec.h"

ORVANE_RECORD_INPUT(orvane::models::FieldBundle);
ORVANE_RECORD_INPUT(orvane::models::VcsServer);
ORVANE_RECORD_ROUTES(orvane::models::BundleValue);
ORVANE_RECORD_FILL(orvane::models::CustomFieldPrototype);
ORVANE_RECORD_FILL(orvane::models::CustomFieldInstance);
ORVANE_RECORD_FILL(orvane::models::ProjectCustomField);
ORVANE_RECORD_OUTPUT(orvane::models::ProjectCustomField);
ORVANE_RECORD_FILL(orvane::models::VcsProcessor);
ORVANE_RECORD_OUTPUT(orvane::models::VcsProcessor);
