#pragma once
// The content a fresh service starts with: the demo member and family, and
// the doctors, knowledge, plans, methods, reports and reminder categories of
// resources/service/Seed.json.
#include "service/Settings.h"
#include "service/Store.h"

namespace service {

// Seeds an empty store in one transaction; does nothing when already seeded.
// Returns true when it seeded.
bool seedIfEmpty(const Settings& settings, Store& store);

}  // namespace service
