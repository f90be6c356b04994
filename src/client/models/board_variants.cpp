/*
 * Names each colour coding and swimlane record to the codec's routes macro, the parts first and
 * the two tagged wrappers last. The describe overloads in the header supply the field lists.
 */
#include "client/models/board_variants.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::AgileFieldRef);
ORVANE_RECORD_ROUTES(orvane::models::FieldStyle);
ORVANE_RECORD_ROUTES(orvane::models::ProjectColor);
ORVANE_RECORD_ROUTES(orvane::models::FieldBasedColorCoding);
ORVANE_RECORD_ROUTES(orvane::models::ProjectBasedColorCoding);
ORVANE_RECORD_ROUTES(orvane::models::SwimlaneValue);
ORVANE_RECORD_ROUTES(orvane::models::AttributeBasedSwimlanes);
ORVANE_RECORD_ROUTES(orvane::models::IssueBasedSwimlanes);
ORVANE_RECORD_ROUTES(orvane::models::ColorCoding);
ORVANE_RECORD_ROUTES(orvane::models::SwimlaneSettings);
