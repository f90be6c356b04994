/*
 * Applies the record codec's routes macro once to each of the nine board records, from a column's
 * field value up to the whole board, nested ones included.
 */
#include "client/models/board.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::AgileColumnFieldValue);
ORVANE_RECORD_ROUTES(orvane::models::WipLimit);
ORVANE_RECORD_ROUTES(orvane::models::AgileColumn);
ORVANE_RECORD_ROUTES(orvane::models::AgileColumnSettings);
ORVANE_RECORD_ROUTES(orvane::models::CardSettingsField);
ORVANE_RECORD_ROUTES(orvane::models::AgileCardSettings);
ORVANE_RECORD_ROUTES(orvane::models::SprintsSettings);
ORVANE_RECORD_ROUTES(orvane::models::AgileStatus);
ORVANE_RECORD_ROUTES(orvane::models::AgileBoard);
