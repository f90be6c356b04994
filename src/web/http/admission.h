// What the service admits of the work its clients make it hold at once:
// its bounds (admission_settings.h), the fair share of a bound among its
// holders (fair_share.h), the refusals and their sentences (refusal.h), the
// turns of the tool calls (call_turns.h) and the ledger of them all
// (ledger.h).
#pragma once

#include "web/http/admission_settings.h"
#include "web/http/fair_share.h"
#include "web/http/ledger.h"
#include "web/http/refusal.h"
