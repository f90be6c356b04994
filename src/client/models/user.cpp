/*
 * Passes the account and author records to the codec macro.
 */
#include "client/models/user.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::User);
ORVANE_RECORD_ROUTES(orvane::models::Author);
