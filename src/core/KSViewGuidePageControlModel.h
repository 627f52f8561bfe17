#pragma once
// Guide overlays: four screens explain themselves once per application
// version with a full-window picture over everything; a tap fades it away.
// (A shell class; it sits with the core services because the shared data
// utilities hand out its one instance.)
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/object.h"
#include "kit/views/gesture.h"
#include "kit/views/view.h"

class KSViewGuidePageDataModel;

class KSViewGuidePageControlModel : public kit::Object {
 public:
  using FinishedBlock = std::function<void(bool finished)>;

  const std::shared_ptr<KSViewGuidePageDataModel>& guidePageDataModel();
  const FinishedBlock& finishedBlock() const { return finishedBlock_; }
  void setFinishedBlock(FinishedBlock block) { finishedBlock_ = std::move(block); }

  // The key of a screen class for this version.
  static std::string guideKeyForClass(const std::string& className);
  // A guide already shown: the block at once with YES. Otherwise the
  // overlay (when the class has a picture) and the key recorded as shown.
  void showGuidePageForClass(const std::string& className, FinishedBlock block);
  bool didShownGuidePageForClass(const std::string& className);
  bool hasEverShownGuidePages();
  bool resetAllGuidePages();

  void startShowGuidePageForClass(const std::string& className, const FinishedBlock& block);
  // Fades the tapped picture out in 0.2 s; then the block, then (when the
  // fade finished) the picture leaves the window.
  void guideTapGesture(kit::GestureRecognizer& recognizer);
  // What the tap does, and Escape or Return while the guide is in front.
  void dismissGuide(const std::shared_ptr<kit::View>& view);

  static constexpr double kFadeDuration = 0.2;

 private:
  std::shared_ptr<KSViewGuidePageDataModel> guidePageDataModel_;
  FinishedBlock finishedBlock_;
};
