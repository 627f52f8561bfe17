#pragma once
// Replies of the family group's members (API 48) and of a member's last
// reported position (API 50) as the service writes them.
#include <string>
#include <vector>

#include "server/fake_server.h"

namespace kstest::family {

inline kit::Value member(const kit::Value& accountId, const std::string& name, const std::string& image = "") {
  kit::Value m{{"name", name}, {"image", image}};
  if (!accountId.is_null()) m["accountId"] = accountId;
  return m;
}
inline FakeReply members(std::vector<kit::Value> list) {
  kit::Value data = kit::Value::array();
  for (auto& m : list) data.push_back(std::move(m));
  return FakeReply::envelope(true, nullptr, std::move(data));
}
// "longitude,latitude" as the member's device sent it.
inline FakeReply position(const std::string& text) {
  return FakeReply::envelope(true, nullptr, {{"position", text}, {"time", "2015-03-08 09:00:00"}});
}
inline FakeReply noRecord() { return FakeReply::envelope(false, "noRecord"); }

}  // namespace kstest::family
