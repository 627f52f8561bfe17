#pragma once
// Replies of the self-plan reminder and category operations (APIs 40 to 46)
// as the service writes them.
#include <string>
#include <vector>

#include "server/fake_server.h"

namespace kstest::remind {

// One row of the API 40 list.
inline kit::Value row(long id, const std::string& date, const std::string& time, const std::string& title,
                      const std::string& remark = "", const std::string& type = "") {
  return {{"healthMyPlanId", id},       {"healthMyPlanDate", date},     {"healthMyPlanTime", time},
          {"healthMyPlanTitle", title}, {"healthMyPlanRemark", remark}, {"healthMyPlanType", type},
          {"healthMyPlanCategory", 1}};
}
inline FakeReply list(std::vector<kit::Value> rows) {
  kit::Value data = kit::Value::array();
  for (auto& r : rows) data.push_back(std::move(r));
  return FakeReply::envelope(true, nullptr, std::move(data));
}
// An empty result (no reminders, no categories).
inline FakeReply noRecord() { return FakeReply::envelope(false, "noRecord"); }

// One category as API 41 and API 46 list them.
inline kit::Value category(const kit::Value& id, const std::string& name) { return {{"id", id}, {"name", name}}; }
inline FakeReply categories(std::vector<kit::Value> items) { return list(std::move(items)); }
// API 41: the reminder's category id and the member's categories.
inline FakeReply detail(const kit::Value& categoryId, std::vector<kit::Value> items) {
  kit::Value vos = kit::Value::array();
  for (auto& i : items) vos.push_back(std::move(i));
  return FakeReply::envelope(true, nullptr, {{"healthMyPlanCategory", categoryId}, {"categoryVos", std::move(vos)}});
}
// API 42 (add) and API 45: the new record's id.
inline FakeReply recordId(const kit::Value& id) { return FakeReply::envelope(true, nullptr, {{"recordId", id}}); }

}  // namespace kstest::remind
