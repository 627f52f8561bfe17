/*
 * Works out which refusal codes an API may answer with, by joining the codes shared by every API
 * to those registered with its operation, and tests a single code against both groups.
 */
#include "service/Codes.h"

#include <algorithm>

#include "service/Call.h"

namespace service::code {

const std::vector<std::string_view>& anyApi() {
  static const std::vector<std::string_view> codes{kBusy, kBadRequest, kUnknownMember};
  return codes;
}

std::vector<std::string_view> answersOf(Api api) {
  // Each operation registers its own codes where it is added.
  static const Operations ops = allOperations();
  // A copy, so the insert below leaves the shared list unchanged; an API with no registered
  // operation gets the shared codes alone.
  std::vector<std::string_view> codes = anyApi();
  if (auto it = ops.find(api); it != ops.end())
    codes.insert(codes.end(), it->second.codes.begin(), it->second.codes.end());
  return codes;
}

bool answers(const std::vector<std::string_view>& own, std::string_view code) {
  const auto& any = anyApi();
  return std::find(any.begin(), any.end(), code) != any.end() || std::find(own.begin(), own.end(), code) != own.end();
}

}  // namespace service::code
