#pragma once
// The system share sheet, presented modally with the items to share. This
// desktop offers no sharing services: the sheet shows the text it was given
// and its cancel button, which dismisses it and reports nothing shared. It
// is laid over the screen it was opened from, dimmed as alerts dim it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/view_controller.h"

namespace kit {

class ActivityViewController : public ViewController {
 public:
  // The activity chosen (none here) and whether it completed.
  using CompletionHandler = std::function<void(const std::optional<std::string>& activityType, bool completed)>;

  // Text items; application activities are not supported here.
  explicit ActivityViewController(std::vector<std::string> activityItems);

  const std::vector<std::string>& activityItems() const { return activityItems_; }
  void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }

  void loadView() override;
  // Dismisses the sheet; the completion handler hears that nothing was shared.
  void cancel();

 private:
  std::vector<std::string> activityItems_;
  CompletionHandler completionHandler_;
};

}  // namespace kit
