#pragma once
// The reminder model's shared instance and the reminders of the last
// successful fetch. It lives with the core services because the logout
// clears the list with a direct call; the reminder screens build on it.
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/object.h"

class KSSynchronRemindModel : public kit::Object {
 public:
  // The reminders; nothing until a fetch succeeds (and after a logout).
  using Reminds = std::optional<std::vector<std::shared_ptr<kit::Object>>>;

  static std::shared_ptr<KSSynchronRemindModel> sharedInstance();

  const Reminds& allNetReminds() const { return allNetReminds_; }
  // Stores the list and does nothing else: no local notification is
  // cancelled or scheduled here.
  void setAllNetReminds(Reminds reminds) { allNetReminds_ = std::move(reminds); }

 private:
  Reminds allNetReminds_;
};
