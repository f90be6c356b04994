// The process's one set-up for HTTP: curl's global state, OpenSSL's, and the
// character type locale curl reads host names in.
#pragma once

#include "base/error.h"

namespace orvane::client {

// Readies the process for curl, once: its global state, and an LC_CTYPE
// reading text as UTF-8 while the locale is still the default "C" (curl
// converts a Unicode host name from the locale's encoding, and under "C"
// converts none, refusing every request to one). The program calls it before
// it starts threads; Client::create and read_base_url call it too.
Status init_http();

}  // namespace orvane::client
