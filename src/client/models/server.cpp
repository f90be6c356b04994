/*
 * Passes the saved query and server config records to the codec.
 */
#include "client/models/server.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::SavedQuery);
ORVANE_RECORD_ROUTES(orvane::models::ServerConfig);
