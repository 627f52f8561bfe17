/*
 * Scrolls by moving the origin of the view's bounds: drags, timed animations and direct offsets
 * all end in applyOffset(), which asks for layout and then tells the subclass hook, the delegate
 * and the observers, in that order. handlePan() follows the finger from the offset saved when the
 * drag began and, on release, settles on a clamped or whole-page target through animateTo(). One
 * timer runs at a time, and stopAnimation() ends it before a new drag, animation or direct offset
 * takes over.
 */
#include "kit/views/scroll_view.h"

#include <cmath>

#include "kit/foundation/date.h"
#include "kit/runtime/timer.h"
#include "kit/views/gesture.h"
#include "kit/views/window.h"

namespace kit {

namespace {
// A fling faster than this (points per second) turns to the next page.
constexpr double kPageFlingVelocity = 300;
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  // The handler finds the scroll view through the recognizer instead of capturing it: the view
  // owns the pan, and a shared capture would make a cycle.
  pan_ = std::make_shared<PanGestureRecognizer>([](GestureRecognizer& gr) {
    if (auto self = std::dynamic_pointer_cast<ScrollView>(gr.view()))
      self->handlePan(static_cast<PanGestureRecognizer&>(gr));
  });
}

// A view cannot hand itself out while it is being made: the pan joins it
// once it enters a tree.
void ScrollView::didMoveToSuperview() {
  View::didMoveToSuperview();
  // This runs on every move to a superview, and the check keeps the pan from being added again.
  if (!pan_->view()) addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() {
  if (timer_) timer_->invalidate();
}

void ScrollView::setContentSize(Size s) {
  const bool changed = contentSize_ != s;
  contentSize_ = s;
  setNeedsLayout();
  if (changed) notify(ScrollViewEvent::ContentSizeDidChange);
}

ObserverToken ScrollView::addEventObserver(EventObserver observer) {
  uint64_t id = nextObserverId_++;
  // Held by shared pointer so the snapshot in notify() keeps a callable alive when it is removed
  // during its own call. One removed in mid-round is still told in that round.
  observers_.emplace_back(id, std::make_shared<EventObserver>(std::move(observer)));
  return ObserverToken{id};
}

void ScrollView::removeEventObserver(ObserverToken token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token.id; });
}

void ScrollView::notify(ScrollViewEvent event) {
  if (observers_.empty()) return;
  auto self = shared_from_this();
  // A copy: an observer may remove itself while it is told.
  auto snapshot = observers_;
  for (auto& [id, observer] : snapshot) (*observer)(*this, event);
}

void ScrollView::setContentInset(EdgeInsets e) {
  contentInset_ = e;
  setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  // Only the pan is switched: offsets set from code still apply while scrolling is disabled.
  pan_->setEnabled(e);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  // The maximum is raised to the minimum when the content is too short, so clamped() gets a valid
  // range. With a top inset of 64, content 100 high in a view of 480 gives -380, which becomes
  // -64; content 1000 high gives 520.
  Point lo = minimumContentOffset();
  Size b = bounds().size;
  return {std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
          std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const {
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::applyOffset(Point p) {
  Rect b = bounds();
  // An unchanged offset causes no layout and no callbacks. The point is not clamped here, since a
  // bouncing drag needs offsets beyond the ends.
  if (b.origin == p) return;
  b.origin = p;
  setBounds(b);
  setNeedsLayout();
  contentOffsetDidChange();
  // Keeps the view alive should the delegate or an observer drop its last owner.
  auto self = shared_from_this();
  if (auto d = scrollViewDelegate()) d->scrollViewDidScroll(*this);
  notify(ScrollViewEvent::DidScroll);
}

void ScrollView::setContentOffset(Point p) {
  stopAnimation();
  applyOffset(p);
}

void ScrollView::setContentOffset(Point p, bool animated) {
  if (!animated) return setContentOffset(p);
  animateTo(p, false);
}

// An animation stopped here gets no end callback; only one that reaches its target reports its
// end.
void ScrollView::stopAnimation() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  decelerating_ = false;
}

void ScrollView::animateTo(Point target, bool decelerating) {
  stopAnimation();
  Point from = contentOffset();
  if (from == target) return;
  decelerating_ = decelerating;
  double start = Date::now().timeIntervalSince1970();
  // A weak pointer, so a running animation does not keep the view alive; the next tick ends the
  // timer if the view is gone.
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  timer_ = Timer::scheduledTimer(1.0 / 60, true, [weak, from, target, start, decelerating](Timer& timer) {
    auto self = weak.lock();
    if (!self) return timer.invalidate();
    double t = (Date::now().timeIntervalSince1970() - start) / kScrollAnimationDuration;
    if (t < 1) {
      // Fast at first, then slowing: at half the time e is 0.75, so a move from 0 to 100 has
      // reached 75.
      double e = 1 - (1 - t) * (1 - t);  // ease out
      self->applyOffset({from.x + (target.x - from.x) * e, from.y + (target.y - from.y) * e});
      return;
    }
    timer.invalidate();
    // The state is cleared before the last offset is applied, so an animation started from a
    // callback keeps its own timer.
    self->timer_.reset();
    self->decelerating_ = false;
    self->applyOffset(target);
    if (auto d = self->scrollViewDelegate()) {
      if (decelerating) d->scrollViewDidEndDecelerating(*self);
      else d->scrollViewDidEndScrollingAnimation(*self);
    }
  });
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Rect visible = insetRect(bounds(), contentInset_);
  Point off = contentOffset();
  // A rectangle that is too long or begins too early is aligned at its start, one that ends too
  // late at its end; otherwise the offset stays. With 0 to 480 visible, a row from 500 to 544
  // moves the offset by 64.
  auto axis = [](double& o, double vMin, double vLen, double rMin, double rLen) {
    if (rLen > vLen || rMin < vMin) o += rMin - vMin;
    else if (rMin + rLen > vMin + vLen) o += rMin + rLen - (vMin + vLen);
  };
  axis(off.x, visible.x(), visible.width(), r.x(), r.width());
  axis(off.y, visible.y(), visible.height(), r.y(), r.height());
  setContentOffset(clamped(off), animated);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  auto self = shared_from_this();
  auto d = scrollViewDelegate();
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // An axis moves only if it has room to scroll or is told to bounce regardless.
  bool canX = hi.x > lo.x || alwaysBounceHorizontal_, canY = hi.y > lo.y || alwaysBounceVertical_;
  switch (pan.state()) {
    case GestureState::Began:
      stopAnimation();
      dragging_ = true;
      dragStart_ = contentOffset();
      if (keyboardDismissMode_ == ScrollViewKeyboardDismissMode::OnDrag)
        if (auto w = window()) w->endEditing(true);
      if (d) d->scrollViewWillBeginDragging(*this);
      notify(ScrollViewEvent::WillBeginDragging);
      [[fallthrough]];
    case GestureState::Changed: {
      // In its own coordinates: a turned scroll view follows the finger.
      Point t = pan.translationInView(this);
      Point p = dragStart_;
      // Beyond the ends the content follows at half speed when it bounces.
      auto follow = [&](double start, double delta, double mn, double mx) {
        // The content moves against the offset: a finger going down lowers it. With an end at 500,
        // a drag from there by -40 gives 540, halved to 520 when bouncing and held at 500
        // otherwise.
        double v = start - delta;
        if (!bounces_) return std::clamp(v, mn, mx);
        if (v < mn) return mn - (mn - v) / 2;
        if (v > mx) return mx + (v - mx) / 2;
        return v;
      };
      if (canX) p.x = follow(dragStart_.x, t.x, lo.x, hi.x);
      if (canY) p.y = follow(dragStart_.y, t.y, lo.y, hi.y);
      applyOffset(p);
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      // An end without a begun drag is ignored.
      if (!dragging_) break;
      dragging_ = false;
      notify(ScrollViewEvent::DidEndDragging);
      Point now = contentOffset();
      // Clamped after the observers have run: if one raises the top inset from 0 to 60 while the
      // offset is -80, the view settles at -60.
      Point target = clamped(now);
      if (paging_) {
        Point v = pan.velocityInView(this);
        // Pages rest at multiples of the size; a last page shorter than the
        // size rests at the end of the content, which is then the nearer
        // resting place of a drag into it.
        auto page = [](double off, double start, double size, double vel, double mn, double mx) {
          if (size <= 0) return off;
          auto rest = [&](double k) { return std::clamp(k * size, mn, mx); };
          auto nearest = [&](double o) {
            const double below = std::floor(o / size), above = below + 1;
            // Distances are measured to the clamped resting places, and a tie goes to the later
            // page. With pages of 320 and an end at 680, an offset of 670 is 30 from page 2 at 640
            // but 10 from page 3, which rests at 680.
            return std::abs(rest(above) - o) <= std::abs(rest(below) - o) ? above : below;
          };
          const double startPage = nearest(start);
          double p = nearest(off);
          // A fling counts from the page where the drag began, not from the one reached, so a long
          // fling does not skip a page.
          if (vel < -kPageFlingVelocity) p = startPage + 1;
          else if (vel > kPageFlingVelocity) p = startPage - 1;
          // A slow drag across several pages also turns one at most.
          p = std::clamp(p, startPage - 1, startPage + 1);
          return rest(p);
        };
        Size size = bounds().size;
        target = clamped({canX ? page(now.x, dragStart_.x, size.width, v.x, lo.x, hi.x) : now.x,
                          canY ? page(now.y, dragStart_.y, size.height, v.y, lo.y, hi.y) : now.y});
      }
      // When already at rest the delegate hears false, and no deceleration callbacks follow.
      bool decelerate = target != now;
      if (d) d->scrollViewDidEndDragging(*this, decelerate);
      if (decelerate) {
        if (d) d->scrollViewWillBeginDecelerating(*this);
        animateTo(target, true);
      }
      break;
    }
    default: break;
  }
}

}  // namespace kit
