#pragma once
// Pull-to-refresh for scroll views: a header above the content that fires
// its callback when the content is dragged down past the header's height and
// let go, and a footer below the content that fires when the content is
// dragged up past the footer's height. While refreshing, the control stays
// in sight (the scroll view's inset grows by its height) until
// endRefreshing. Each shows a text per state: pull, release, refreshing.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kit/foundation/notification_center.h"
#include "kit/views/label.h"
#include "kit/views/scroll_view.h"

namespace kit {

class ActivityIndicatorView;

class RefreshControl : public View {
 public:
  enum class State { Idle, Pulling, Refreshing };
  using Callback = std::function<void()>;
  static constexpr double kHeight = 54;

  ~RefreshControl() override;

  State state() const { return state_; }
  bool isRefreshing() const { return state_ == State::Refreshing; }
  // Starts refreshing as a release past the threshold does; the callback
  // runs on a later turn of the main queue.
  void beginRefreshing();
  // Back to idle; the scroll view's inset returns to what it was.
  void endRefreshing();

  void setTitle(std::string title, State state);
  std::string title(State state) const;
  const std::shared_ptr<Label>& stateLabel() const { return label_; }
  const std::shared_ptr<ScrollView> scrollView() const { return scrollView_.lock(); }

  void layoutSubviews() override;

 protected:
  RefreshControl(Callback callback, std::map<State, std::string> titles);
  void attach(const std::shared_ptr<ScrollView>& scrollView);
  void setState(State state);
  // What refreshing has added to the scroll view's inset (zero while idle).
  EdgeInsets addedInset() const { return added_; }
  // Where the control sits in the scroll view's content.
  virtual void place(ScrollView& sv) = 0;
  // Whether the content is pulled past the control now.
  virtual bool isPulledPast(const ScrollView& sv) const = 0;
  // The inset the control adds while refreshing.
  virtual EdgeInsets refreshingInset(const ScrollView& sv) const = 0;

 private:
  void handle(ScrollView& sv, ScrollViewEvent event);

  Callback callback_;
  State state_ = State::Idle;
  std::map<State, std::string> titles_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<ActivityIndicatorView> spinner_;
  std::weak_ptr<ScrollView> scrollView_;
  ObserverToken token_;
  EdgeInsets added_;
};

class RefreshHeader : public RefreshControl {
 public:
  // Adds a header to the scroll view, replacing the one it had.
  static std::shared_ptr<RefreshHeader> addToScrollView(const std::shared_ptr<ScrollView>& scrollView,
                                                        Callback callback);
  static std::shared_ptr<RefreshHeader> headerOf(const ScrollView& scrollView);
  explicit RefreshHeader(Callback callback);

  void setPullText(std::string text) { setTitle(std::move(text), State::Idle); }
  void setReleaseText(std::string text) { setTitle(std::move(text), State::Pulling); }
  void setRefreshingText(std::string text) { setTitle(std::move(text), State::Refreshing); }

 protected:
  void place(ScrollView& sv) override;
  bool isPulledPast(const ScrollView& sv) const override;
  EdgeInsets refreshingInset(const ScrollView& sv) const override;
};

class RefreshFooter : public RefreshControl {
 public:
  // Adds a footer to the scroll view, replacing the one it had.
  static std::shared_ptr<RefreshFooter> addToScrollView(const std::shared_ptr<ScrollView>& scrollView,
                                                        Callback callback);
  static std::shared_ptr<RefreshFooter> footerOf(const ScrollView& scrollView);
  explicit RefreshFooter(Callback callback);

 protected:
  void place(ScrollView& sv) override;
  bool isPulledPast(const ScrollView& sv) const override;
  EdgeInsets refreshingInset(const ScrollView& sv) const override;

 private:
  // The top of the footer: below the content, or at the bottom of the view
  // when the content is shorter.
  double top(const ScrollView& sv) const;
};

}  // namespace kit
