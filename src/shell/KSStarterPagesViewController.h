#pragma once
// The five pictures a new version shows once, swiped through page by page;
// the last carries the start button that dismisses them and lets start-up
// go on.
#include <functional>
#include <memory>

#include "kit/controllers/view_controller.h"
#include "kit/views/scroll_view.h"

class KSStarterPagesViewController : public kit::ViewController {
 public:
  static constexpr int kPageCount = 5;

  void setFinishedBlock(std::function<void()> block) { finishedBlock_ = std::move(block); }
  const std::function<void()>& finishedBlock() const { return finishedBlock_; }
  // Built on first use.
  std::shared_ptr<kit::ScrollView> mainScrollView();

  void loadView() override;
  void startButtonAction();

 private:
  std::shared_ptr<kit::ScrollView> mainScrollView_;
  std::function<void()> finishedBlock_;
};
