/*
 * Drives a control at either end of a scroll view from that view's own events. While a drag lasts,
 * handle moves the state between Idle and Pulling; letting go in Pulling calls beginRefreshing,
 * which widens the content inset and queues the callback, and endRefreshing takes that inset out
 * again. The base class owns this cycle, while the header and footer supply the position, the pull
 * threshold and the inset. The scroll view remembers its header and footer through weak pointers
 * under separate keys, so both can be attached at once.
 */
#include "kit/components/pull_to_refresh.h"

#include <algorithm>

#include "kit/runtime/run_loop.h"
#include "kit/views/activity_indicator.h"

namespace kit {

namespace {

constexpr const char* kHeaderKey = "kit.refreshHeader";
constexpr const char* kFooterKey = "kit.refreshFooter";

template <class T>
std::shared_ptr<T> attached(const ScrollView& sv, const char* key) {
  const std::any* v = sv.associatedValue(key);
  if (!v) return nullptr;
  // The pointer form of any_cast gives null on a type mismatch, so T must be exactly the type
  // stored under the key. A control that has since been destroyed also comes back as null.
  if (auto weak = std::any_cast<std::weak_ptr<T>>(v)) return weak->lock();
  return nullptr;
}

EdgeInsets operator+(EdgeInsets a, EdgeInsets b) {
  return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
}
EdgeInsets operator-(EdgeInsets a, EdgeInsets b) {
  return {a.top - b.top, a.left - b.left, a.bottom - b.bottom, a.right - b.right};
}

}  // namespace

RefreshControl::RefreshControl(Callback callback, std::map<State, std::string> titles)
    : View(Rect{0, 0, 320, kHeight}), callback_(std::move(callback)), titles_(std::move(titles)) {
  setBackgroundColor(Color::clearColor());
  setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  label_ = std::make_shared<Label>(Rect{0, 0, 320, kHeight});
  label_->setFont(Font::systemFontOfSize(14));
  label_->setTextColor(Color::white(0.4));
  label_->setTextAlignment(TextAlignment::Center);
  label_->setBackgroundColor(Color::clearColor());
  // The state already starts as Idle, so setState would return early; the first text has to be set
  // directly.
  label_->setText(title(State::Idle));
  spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
}

RefreshControl::~RefreshControl() {
  if (auto sv = scrollView_.lock()) sv->removeEventObserver(token_);
}

void RefreshControl::attach(const std::shared_ptr<ScrollView>& sv) {
  // A view cannot hand itself out while it is being made: the subviews join here.
  addSubview(label_);
  addSubview(spinner_);
  scrollView_ = sv;
  // Short content must still be draggable to reach the control.
  sv->setAlwaysBounceVertical(true);
  // Held weakly, so the observer does not keep a removed control alive; its destructor can then
  // run and unregister the token.
  std::weak_ptr<RefreshControl> weak = std::static_pointer_cast<RefreshControl>(shared_from_this());
  token_ = sv->addEventObserver([weak](ScrollView& s, ScrollViewEvent event) {
    if (auto self = weak.lock()) self->handle(s, event);
  });
  sv->addSubview(std::static_pointer_cast<View>(shared_from_this()));
  // Calls the subclass's override, which is possible here but not in the base constructor, where
  // place is still pure virtual.
  place(*sv);
}

void RefreshControl::handle(ScrollView& sv, ScrollViewEvent event) {
  switch (event) {
    case ScrollViewEvent::ContentSizeDidChange:
    case ScrollViewEvent::DidScroll:
      place(sv);
      // Only a drag changes the state here, so movement after the finger lifts cannot arm the
      // control. Dragging back under the threshold before letting go returns it to Idle and
      // cancels the refresh.
      if (state_ != State::Refreshing && sv.isDragging()) setState(isPulledPast(sv) ? State::Pulling : State::Idle);
      break;
    case ScrollViewEvent::DidEndDragging:
      if (state_ == State::Pulling) beginRefreshing();
      break;
    case ScrollViewEvent::WillBeginDragging: break;
  }
}

void RefreshControl::beginRefreshing() {
  if (state_ == State::Refreshing) return;
  auto sv = scrollView_.lock();
  // The state changes before the inset does, so a scroll event caused by the new inset cannot set
  // it back to Pulling or Idle.
  setState(State::Refreshing);
  if (sv) {
    // Kept so that endRefreshing subtracts the same amount, and stored before the inset grows
    // because the footer's top() discounts it.
    added_ = refreshingInset(*sv);
    sv->setContentInset(sv->contentInset() + added_);
    // Brought into sight when started by code; a drag settles there by itself.
    if (!sv->isDragging()) sv->scrollRectToVisible(frame(), true);
  }
  std::weak_ptr<RefreshControl> weak = std::static_pointer_cast<RefreshControl>(shared_from_this());
  dispatchMain([weak] {
    auto self = weak.lock();
    // The state is checked again because endRefreshing may have run before this turn, in which
    // case the callback is skipped.
    if (self && self->isRefreshing() && self->callback_) self->callback_();
  });
}

void RefreshControl::endRefreshing() {
  if (state_ != State::Refreshing) return;
  setState(State::Idle);
  auto sv = scrollView_.lock();
  if (!sv) return;
  // Subtracts this control's share instead of restoring a saved inset, so changes made meanwhile,
  // such as the other control's own refresh, survive.
  sv->setContentInset(sv->contentInset() - added_);
  added_ = {};
  Point off = sv->contentOffset();
  Point lo = sv->minimumContentOffset(), hi = sv->maximumContentOffset();
  Point settled{std::clamp(off.x, lo.x, hi.x), std::clamp(off.y, lo.y, hi.y)};
  // With the inset gone the offset may lie outside the range: at -54 with a minimum of 0 it glides
  // back to 0. During a drag it is left to the finger.
  if (settled != off && !sv->isDragging()) sv->setContentOffset(settled, true);
}

void RefreshControl::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  label_->setText(title(state));
  if (state == State::Refreshing) spinner_->startAnimating();
  else spinner_->stopAnimating();
  // The spinner's position depends on the text width, so a new text needs a new layout.
  setNeedsLayout();
}

void RefreshControl::setTitle(std::string text, State state) {
  titles_[state] = std::move(text);
  if (state == state_) label_->setText(titles_[state]);
  setNeedsLayout();
}

std::string RefreshControl::title(State state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

void RefreshControl::layoutSubviews() {
  const Rect b = bounds();
  label_->setFrame(b);
  // The spinner sits left of the centred text.
  const double textWidth = std::min(b.width(), label_->sizeThatFits({b.width(), b.height()}).width);
  Size s = spinner_->sizeThatFits({});
  // With a width of 320, a text 100 wide and a spinner 20 wide, x is 160 - 50 - 10 - 20 = 80.
  spinner_->setFrame({b.width() / 2 - textWidth / 2 - 10 - s.width, (b.height() - s.height) / 2, s.width, s.height});
}

// --- Header ---

RefreshHeader::RefreshHeader(Callback callback)
    : RefreshControl(std::move(callback),
                     {{State::Idle, "下拉刷新"}, {State::Pulling, "松开刷新"}, {State::Refreshing, "正在刷新…"}}) {}

std::shared_ptr<RefreshHeader> RefreshHeader::addToScrollView(const std::shared_ptr<ScrollView>& sv,
                                                              Callback callback) {
  if (auto old = headerOf(*sv)) {
    // Ending the old refresh first gives back its inset; otherwise 54 points of empty space would
    // stay above the content.
    old->endRefreshing();
    old->removeFromSuperview();
  }
  auto header = std::make_shared<RefreshHeader>(std::move(callback));
  sv->setAssociatedValue(kHeaderKey, std::weak_ptr<RefreshHeader>(header));
  header->attach(sv);
  return header;
}

std::shared_ptr<RefreshHeader> RefreshHeader::headerOf(const ScrollView& sv) {
  return attached<RefreshHeader>(sv, kHeaderKey);
}

void RefreshHeader::place(ScrollView& sv) {
  Rect f{0, -kHeight, sv.bounds().width(), kHeight};
  // This runs on every scroll event, so the frame is set only when it differs.
  if (frame() != f) setFrame(f);
}

bool RefreshHeader::isPulledPast(const ScrollView& sv) const {
  // With a top inset of 64, the offset must go below -118, which is 54 past the resting place at
  // -64.
  return sv.contentOffset().y < -(sv.contentInset().top + kHeight);
}

EdgeInsets RefreshHeader::refreshingInset(const ScrollView&) const { return {kHeight, 0, 0, 0}; }

// --- Footer ---

RefreshFooter::RefreshFooter(Callback callback)
    : RefreshControl(
          std::move(callback),
          {{State::Idle, "上拉加载更多"}, {State::Pulling, "松开加载更多"}, {State::Refreshing, "正在加载…"}}) {}

std::shared_ptr<RefreshFooter> RefreshFooter::addToScrollView(const std::shared_ptr<ScrollView>& sv,
                                                              Callback callback) {
  if (auto old = footerOf(*sv)) {
    old->endRefreshing();
    old->removeFromSuperview();
  }
  auto footer = std::make_shared<RefreshFooter>(std::move(callback));
  sv->setAssociatedValue(kFooterKey, std::weak_ptr<RefreshFooter>(footer));
  footer->attach(sv);
  return footer;
}

std::shared_ptr<RefreshFooter> RefreshFooter::footerOf(const ScrollView& sv) {
  return attached<RefreshFooter>(sv, kFooterKey);
}

double RefreshFooter::top(const ScrollView& sv) const {
  const EdgeInsets inset = sv.contentInset();
  // The footer's own inset is left out, or it would move once refreshing starts. With a view 500
  // high, a top inset of 64 and content of 200, the top is 436; counting the 290 added by
  // refreshingInset would pull it up to 200.
  const double bottomInset = inset.bottom - addedInset().bottom;
  return std::max(sv.contentSize().height, sv.bounds().height() - inset.top - bottomInset);
}

void RefreshFooter::place(ScrollView& sv) {
  Rect f{0, top(sv), sv.bounds().width(), kHeight};
  if (frame() != f) setFrame(f);
}

bool RefreshFooter::isPulledPast(const ScrollView& sv) const {
  // With content 1000 high, a view of 500 and no insets, the offset must exceed 554, which is 54
  // past the end at 500.
  return sv.contentOffset().y + sv.bounds().height() - sv.contentInset().bottom > top(sv) + kHeight;
}

EdgeInsets RefreshFooter::refreshingInset(const ScrollView& sv) const {
  // Short content: enough room below it that the footer stays in sight.
  const EdgeInsets inset = sv.contentInset();
  // For a view 500 high, a top inset of 64 and content of 200, this is 236, so the inset grows by
  // 290 and its end, at 490, meets the bottom of a footer placed at 436.
  const double shortBy = std::max(0.0, sv.bounds().height() - inset.top - inset.bottom - sv.contentSize().height);
  return {0, 0, kHeight + shortBy, 0};
}

}  // namespace kit
