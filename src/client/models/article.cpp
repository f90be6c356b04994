/*
 * Applies the record codec's routes macro to the four article records.
 */
#include "client/models/article.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::ArticleRef);
ORVANE_RECORD_ROUTES(orvane::models::ArticleProjectRef);
ORVANE_RECORD_ROUTES(orvane::models::ArticleTag);
ORVANE_RECORD_ROUTES(orvane::models::Article);
