/*
 * Switches the panel between its three faces and drives the connecting bar; currentState_ and
 * unhurriedEnd_ are the state the methods share. A hurry notes in unhurriedEnd_ when the bar would
 * have ended at its own pace, and a link that drops can resume the bar by that time; a failure, a
 * new run or removing the animations clears it. The outlets are weak references, so they are
 * tested before use.
 */
#include "measurement/KSBLEConnectionProgressView.h"

#include "kit/views/animation.h"

std::shared_ptr<KSBLEConnectionProgressView> KSBLEConnectionProgressView::loadFromNib(
    const std::shared_ptr<kit::Object>& owner) {
  auto contents = kit::NibLoader::loadNibNamed(kNibName, owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  return std::dynamic_pointer_cast<KSBLEConnectionProgressView>(contents->topLevelObjects.front());
}

KSBLEConnectionProgressView::KSBLEConnectionProgressView() {
  bindOutlet("connectFailedView", connectFailedView_);
  bindOutlet("connectingView", connectingView_);
  bindOutlet("connectSucceedView", connectSucceedView_);
  bindOutlet("progressView", progressView_);
  bindOutlet("connectFailedTipLabel", connectFailedTipLabel_);
  bindOutlet("connectSucceedTipLabel", connectSucceedTipLabel_);
}

const std::string& KSBLEConnectionProgressView::connectionFailedTipsHTMLText() {
  // Unset and empty differ: an empty text that was set stays empty, and the default stands in when
  // none was set.
  if (!failedText_) failedText_ = kDefaultFailedTips;
  return *failedText_;
}

void KSBLEConnectionProgressView::setConnectionFailedTipsHTMLText(const std::string& text) {
  if (failedText_ == text) return;
  failedText_ = text;
  if (auto label = connectFailedTipLabel()) label->setText(text);
}

void KSBLEConnectionProgressView::setConnectionSucceedTipsHTMLText(const std::string& text) {
  if (succeedText_ == text) return;
  succeedText_ = text;
  if (auto label = connectSucceedTipLabel()) label->setText(text);
}

void KSBLEConnectionProgressView::setTipsLinkDelegate(std::weak_ptr<kit::RichTextLabelDelegate> delegate) {
  tipsLinkDelegate_ = delegate;
  if (auto label = connectFailedTipLabel()) label->setDelegate(std::move(delegate));
}

void KSBLEConnectionProgressView::awakeFromNib() {
  if (auto label = connectFailedTipLabel()) {
    label->setText(connectionFailedTipsHTMLText());
    label->setFont(kit::Font::boldSystemFontOfSize(12));
    label->setTextColor(kit::Color::white(52.0 / 255));
  }
  if (auto bar = progressView()) bar->setStrokeColor(kit::Color::rgba(50 / 255.0, 172 / 255.0, 19 / 255.0));
}

void KSBLEConnectionProgressView::speedUpRemainingProgressAnimation() {
  if (currentState_ != kStateConnecting) return;
  auto bar = progressView();
  if (!bar) return;
  // Noted before the bar speeds up, which shortens its time left, and not overwritten by a second
  // hurry. At media time 100, 4 s into the 10 s run, it becomes 106.
  if (bar->isRunning() && !unhurriedEnd_) unhurriedEnd_ = kit::currentMediaTime() + bar->runTimeLeft();
  bar->speedUpRemainingAnmation();
}

bool KSBLEConnectionProgressView::resumeConnectingProgress() {
  auto bar = progressView();
  const double left = unhurriedEnd_ - kit::currentMediaTime();
  // The hurried bar's end may have been reported already, and the connected
  // face shown: the link dropped all the same within the bar's time.
  if (!bar || !unhurriedEnd_ || left <= 0 || (currentState_ != kStateConnecting && currentState_ != kStateConnected))
    return false;
  unhurriedEnd_ = 0;
  showFace(connectingView());
  currentState_ = kStateConnecting;
  // Hurried at 4 s and resumed 1 s later, the bar has 5 s left, so it starts as if 5 of its 10 s
  // had passed.
  startConnectingBar(kConnectingSeconds - left);
  return true;
}

bool KSBLEConnectionProgressView::isConnectingBarRunning() const {
  auto bar = progressView();
  return currentState_ == kStateConnecting && bar && bar->isRunning();
}

void KSBLEConnectionProgressView::removeAllProgressAnimation() {
  unhurriedEnd_ = 0;
  if (auto bar = progressView()) bar->invalidateAllAnimations();
}

bool KSBLEConnectionProgressView::resumeConnectingWithBarHeld() {
  if (currentState_ != kStateConnecting && currentState_ != kStateConnected) return false;
  removeAllProgressAnimation();
  showFace(connectingView());
  // Set directly, because changeDeviceConnectionStateViewTo would also start the bar.
  currentState_ = kStateConnecting;
  return true;
}

void KSBLEConnectionProgressView::restartConnectingProgress() {
  // An end time already noted by a hurry is left as it is; counting from now would grant the bar
  // more than its own time.
  if (currentState_ == kStateConnecting) startConnectingBar();
  else if (currentState_ == kStateConnected && !unhurriedEnd_)
    unhurriedEnd_ = kit::currentMediaTime() + kConnectingSeconds;
}

void KSBLEConnectionProgressView::startConnectingBar(double elapsed) {
  auto bar = progressView();
  if (!bar) return;
  unhurriedEnd_ = 0;
  // Held weakly by the bar's callback, so a panel gone before the bar ends reports nothing.
  std::weak_ptr<KSBLEConnectionProgressView> weak = sharedAs<KSBLEConnectionProgressView>();
  bar->startAnimationWithDuration(
      kConnectingSeconds,
      [weak](bool timedOut) {
        auto self = weak.lock();
        if (self && self->connectingCompetionHandler_) self->connectingCompetionHandler_(timedOut);
      },
      elapsed);
}

void KSBLEConnectionProgressView::showFace(const kit::ViewPtr& face) {
  // A null face matches none of the three, so the views present are all hidden.
  for (const auto& each : {connectFailedView(), connectingView(), connectSucceedView()})
    if (each) each->setHidden(each != face);
}

void KSBLEConnectionProgressView::changeDeviceConnectionStateViewTo(long state) {
  switch (state) {
    case kStateFailed:
      unhurriedEnd_ = 0;
      showFace(connectFailedView());
      if (connectionFailedHandler_) connectionFailedHandler_();
      break;
    case kStateConnected:
      // Unlike a failure, this keeps unhurriedEnd_: resumeConnectingProgress needs it if the link
      // drops within the bar's own time.
      showFace(connectSucceedView());
      if (connectionSucceedHandler_) connectionSucceedHandler_();
      break;
    case kStateConnecting:
      showFace(connectingView());
      startConnectingBar();
      break;
    default: break;
  }
  // Stored after the handlers have run, so a handler that reads currentState() still gets the
  // state being left.
  currentState_ = state;
}
