/*
 * Applies the record codec's routes macro to each history record the header describes.
 */
#include "client/models/activity.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::ActivityCategory);
ORVANE_RECORD_ROUTES(orvane::models::ActivityCustomFieldRef);
ORVANE_RECORD_ROUTES(orvane::models::ActivityField);
ORVANE_RECORD_ROUTES(orvane::models::Activity);
