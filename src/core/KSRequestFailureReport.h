#pragma once
// What the server client needs of the error reporter: a transport failure
// handed over to become a stored report. The error reporter defines it, so
// the server client, which the reporter posts its uploads through, names no
// more of the reporter than this.
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

// Stores a report of the failed request to `urlText` with the posted fields
// (secrets masked) and the error; nothing for an empty URL text.
void KSReportRequestFailure(const std::string& urlText, const kit::Value& postDict, const kit::Error& error);
