#pragma once
// Every code the service refuses a request with. Each operation registers
// the codes it answers with beside those of any API (Call.h), and answers no
// other: the client shows a member the text its API map gives for a code, so
// each code an API answers with needs a text in that API's entry.
#include <string_view>
#include <vector>

#include "api/Api.h"

namespace service::code {

// Any API.
inline constexpr const char* kBusy = "1000";  // also every failure of the service itself
inline constexpr const char* kBadRequest = "1001";
inline constexpr const char* kUnknownMember = "1002";
// Accounts.
inline constexpr const char* kBadPhone = "2001";
inline constexpr const char* kTooFrequent = "2002";
inline constexpr const char* kPhoneTaken = "2003";
inline constexpr const char* kBadCode = "2004";
inline constexpr const char* kWrongPassword = "2005";
inline constexpr const char* kDisabled = "2006";
inline constexpr const char* kWrongOldPassword = "2007";
inline constexpr const char* kUnknownPhone = "2008";
inline constexpr const char* kBadPicture = "2009";
inline constexpr const char* kTooManyWrongPasswords = "2010";
// Records.
inline constexpr const char* kBadRecord = "3001";
inline constexpr const char* kNoAdvice = "3002";
// A measured value outside what a record can hold.
inline constexpr const char* kValueOutOfRange = "3003";
// Doctors.
inline constexpr const char* kNoDoctor = "4001";
inline constexpr const char* kAlreadyApplied = "4002";
inline constexpr const char* kNotAccepting = "4003";
// Nothing to answer with; the client treats it as an empty result.
inline constexpr const char* kNoRecord = "noRecord";

// The codes any API may answer with.
const std::vector<std::string_view>& anyApi();
// The codes `api` may answer with: those of any API and those its operation
// registered.
std::vector<std::string_view> answersOf(Api api);
// True when `code` is one of any API's or among `own`.
bool answers(const std::vector<std::string_view>& own, std::string_view code);

}  // namespace service::code
