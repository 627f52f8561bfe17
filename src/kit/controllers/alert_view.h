#pragma once
// Alerts and action sheets as real views in the window. Buttons are
// numbered from 0 in the order they were added (an alert's cancel button,
// given when it is made, comes first). A tap tells the delegate the index
// and closes the panel; each panel keeps its own delegate and takes one
// tap. Several can be open at once: the last shown is in front and the
// others wait behind it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"

namespace kit {

class AlertPanel : public View {
 public:
  static constexpr double kDismissDuration = 0.2;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    rebuild();
  }
  // The new button's index.
  long addButtonWithTitle(std::string title);
  std::optional<std::string> buttonTitleAtIndex(long index) const;
  long numberOfButtons() const { return static_cast<long>(titles_.size()); }
  // -1: none.
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long index);

  bool isVisible() const { return shown_ && !closing_; }
  // Closes as a tap on the button would, without telling the delegate of a click.
  void dismissWithClickedButtonIndex(long index, bool animated);
  // Escape: a tap on the cancel button, or on the only button.
  void pressCancel();
  // Return: a tap on the only button; nothing with several.
  void pressOnlyButton();

  // Values others attach to this panel (released with it).
  void setAssociatedObject(const std::string& key, std::shared_ptr<void> value);
  std::shared_ptr<void> associatedObject(const std::string& key) const;

  // The button shown for an index (while shown), for drivers and tests.
  std::shared_ptr<Button> buttonAtIndex(long index) const;
  // The panel (dimmed background included) in its window, front-most last.
  static std::vector<std::shared_ptr<AlertPanel>> visiblePanels();

 protected:
  AlertPanel();
  // Puts the panel over everything in the key window; false without one.
  bool present();
  virtual void rebuild() = 0;
  virtual void clicked(long index) = 0;
  virtual void willDismiss(long index) = 0;
  virtual void didDismiss(long index) = 0;
  virtual void willPresent() {}
  virtual void didPresent() {}
  // Makes the button views (index order) with their taps wired.
  void makeButtons();
  void buttonTapped(long index);
  void close(long index, bool animated);

  std::optional<std::string> title_;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<Button>> buttons_;
  long cancelIndex_ = -1;
  std::shared_ptr<View> box_;
  std::map<std::string, std::shared_ptr<void>> associated_;
  bool shown_ = false, closing_ = false;
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, long index) { (void)index; }
  virtual void willPresentAlertView(AlertView&) {}
  virtual void didPresentAlertView(AlertView&) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView&, long index) { (void)index; }
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, long index) { (void)index; }
  // Asked as the alert shows and as its text changes.
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

class AlertView : public AlertPanel {
 public:
  static constexpr double kWidth = 270;

  AlertView(std::optional<std::string> title, std::optional<std::string> message,
            std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles = {});

  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m) {
    message_ = std::move(m);
    rebuild();
  }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
  // The first button after the cancel button (-1: none).
  long firstOtherButtonIndex() const;
  AlertViewStyle alertViewStyle() const { return style_; }
  // The input styles show text fields under the message: one plain, one
  // secure, or a login field over a secure password field. Every change of
  // their text asks the delegate about the first other button again.
  void setAlertViewStyle(AlertViewStyle s);
  // The style's text field at the index; nullptr when it has none there.
  std::shared_ptr<TextField> textFieldAtIndex(long index) const;

  // Shows the alert in the key window; false when there is none.
  bool show();

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }
  // Asks the delegate again whether the first other button is enabled.
  void updateFirstOtherButton();

  void layoutSubviews() override;

 protected:
  void rebuild() override;
  void clicked(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;
  void willPresent() override;
  void didPresent() override;

 private:
  std::optional<std::string> message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::shared_ptr<Label> titleLabel_, messageLabel_;
  std::vector<std::shared_ptr<TextField>> textFields_;
};

using AlertViewPtr = std::shared_ptr<AlertView>;

class ActionSheet;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet&, long index) { (void)index; }
  virtual void willPresentActionSheet(ActionSheet&) {}
  virtual void didPresentActionSheet(ActionSheet&) {}
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, long index) { (void)index; }
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, long index) { (void)index; }
};

class ActionSheet : public AlertPanel {
 public:
  // The buttons made with the sheet come first: destructive, cancel, then
  // the others.
  ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::optional<std::string> destructiveButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});

  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
  // -1: none.
  long destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(long index);
  long firstOtherButtonIndex() const;

  // Rises from the bottom of the view's window (the tab bar's, the
  // toolbar's); false when the view is in no window.
  bool showInView(const ViewPtr& view);
  bool showFromTabBar(const ViewPtr& tabBar) { return showInView(tabBar); }
  bool showFromToolbar(const ViewPtr& toolbar) { return showInView(toolbar); }

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  void layoutSubviews() override;

 protected:
  void rebuild() override;
  void clicked(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;
  void willPresent() override;
  void didPresent() override;

 private:
  std::weak_ptr<ActionSheetDelegate> delegate_;
  long destructiveIndex_ = -1;
  std::shared_ptr<Label> titleLabel_;
  std::weak_ptr<Window> window_;
};

using ActionSheetPtr = std::shared_ptr<ActionSheet>;

}  // namespace kit
