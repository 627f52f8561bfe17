#pragma once
// What the server client and the member's own records (reminders, the
// doctors' directory) need of the signed-in member. The member's record
// defines these; it posts through the server client, holds doctors and
// clears reminders at sign-in, so those name no more of it than this.
#include <string>

#include "kit/foundation/generation.h"

// The current member's account id as text ("" when nobody is signed in).
std::string KSCurrentMemberAccountId();
// The current member's organisation code as text ("" when it is not known).
std::string KSCurrentMemberOrgCode();
// The current member's session: stale once the member signs out or another signs in.
kit::Generation::Ticket KSCurrentMemberSession();
