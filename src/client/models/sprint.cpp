/*
 * Passes the sprint record to the record codec's route macro.
 */
#include "client/models/sprint.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::Sprint);
