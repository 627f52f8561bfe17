#pragma once
// A search bar: a rounded search field with a magnifier and a placeholder,
// and a cancel button shown on request. Its delegate may refuse the start
// of editing and hears of begin, end, text changes, the search key and the
// cancel button; the search key works only while there is text. A bar is
// 44 points high and, placed as a navigation bar's title view, draws no
// background of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/views/view.h"

namespace kit {

class Button;
class SearchBar;
class TextField;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  // After every change of the text by typing.
  virtual void searchBarTextDidChange(SearchBar&, const std::string& text) { (void)text; }
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
  virtual void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, long scope) { (void)scope; }
};

class SearchBar : public View {
 public:
  static constexpr double kHeight = 44;
  static constexpr const char* kCancelTitle = "取消";

  explicit SearchBar(const Rect& frame = {});
  ~SearchBar() override;

  std::string text() const;
  // Sets the text as the owner: no delegate call.
  void setText(std::string text);
  std::string placeholder() const;
  void setPlaceholder(std::string placeholder);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  // The bar's own background; nothing gives the platform's grey.
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c) {
    barTint_ = c;
    setNeedsDisplay();
  }
  // A scope without buttons of its own: a change is told to the delegate
  // and the observers.
  long selectedScopeButtonIndex() const { return scope_; }

  void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  // Further listeners beside the one delegate (a search display controller).
  enum class Event { DidBeginEditing, TextDidChange, SearchButtonClicked, CancelButtonClicked, ScopeDidChange };
  using EventObserver = std::function<void(SearchBar&, Event)>;
  ObserverToken addEventObserver(EventObserver observer);
  void removeEventObserver(ObserverToken token);

  const std::shared_ptr<TextField>& searchField() const { return field_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isEditing() const;

  // The width it has (the screen's when it has none) and 44 high.
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void didMoveToSuperview() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  class FieldHandler;
  friend class FieldHandler;
  void notify(Event event);
  void addParts();
  bool isTitleView() const;

  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<FieldHandler> handler_;
  bool showsCancel_ = false;
  std::optional<Color> barTint_;
  long scope_ = 0;
  std::weak_ptr<SearchBarDelegate> delegate_;
  std::vector<std::pair<uint64_t, std::shared_ptr<EventObserver>>> observers_;
  uint64_t nextObserverId_ = 1;
};

using SearchBarPtr = std::shared_ptr<SearchBar>;

}  // namespace kit
