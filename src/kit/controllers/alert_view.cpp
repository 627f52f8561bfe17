/*
 * Shows modal panels over the key window and reports their buttons to a delegate by index.
 * present() builds and shows a panel and puts it on a shared stack, where the last entry is the
 * one left unhidden. A tap then runs clicked(), willDismiss(), the fade and didDismiss(), the last
 * three through close(). AlertView and ActionSheet turn these hooks into delegate calls. The
 * titles are the source of truth: rebuild() makes new button views from them, and layoutSubviews()
 * places those views and sizes the box to fit.
 */
#include "kit/controllers/alert_view.h"

#include <algorithm>

#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"
#include "kit/views/keyboard.h"
#include "kit/views/overlay.h"

namespace kit {

namespace {

// Shown panels in the order they were shown; only the last is in front.
struct PanelStack {
  // Weak, so that the stack does not keep a panel alive once its owners and its window have let it
  // go.
  std::vector<std::weak_ptr<AlertPanel>> panels;
  void prune() {
    std::erase_if(panels, [](auto& w) { return w.expired(); });
  }
};

std::shared_ptr<PanelStack> panelStack() { return SharedInstance<PanelStack>::get(); }

// The front panel is judged by its position, so dead entries must go first: one left at the end
// would hide every living panel. With three panels, those at 0 and 1 are hidden and the one at 2
// is shown.
void showFrontOnly() {
  auto stack = panelStack();
  stack->prune();
  for (size_t i = 0; i < stack->panels.size(); ++i)
    if (auto p = stack->panels[i].lock()) p->setHidden(i + 1 != stack->panels.size());
}

const Color kSeparator = Color::white(0.8, 1);
const Color kBoxColor = Color::white(0.97, 1);

// A hairline-separated button row of a panel.
std::shared_ptr<Button> makePanelButton(const std::string& title, bool bold, std::optional<Color> color) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->setTitle(title);
  b->titleLabel()->setFont(bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
  if (color) b->setTitleColor(*color);
  b->setBackgroundColor(Color::clearColor());
  return b;
}

// The line takes no touches, so it does not catch a tap meant for the button it overlaps. Nobody
// keeps a reference to it; the layout code has to clear old lines out of the box before it adds
// new ones.
void addSeparator(View& box, const Rect& r) {
  auto line = std::make_shared<View>(r);
  line->setBackgroundColor(kSeparator);
  line->setUserInteractionEnabled(false);
  box.addSubview(line);
}

}  // namespace

// --- AlertPanel ----------------------------------------------------------------

AlertPanel::AlertPanel() : View(Screen::mainScreen()->bounds()), box_(std::make_shared<View>()) {
  setBackgroundColor(Color::white(0, 0.4));
  setOpaque(false);
}

// Titles are appended, so the indexes already handed out stay valid; the third button returns 2.
// The rebuild replaces the button views, so a pointer from buttonAtIndex() goes stale here.
long AlertPanel::addButtonWithTitle(std::string title) {
  titles_.push_back(std::move(title));
  rebuild();
  return numberOfButtons() - 1;
}

std::optional<std::string> AlertPanel::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return std::nullopt;
  return titles_[static_cast<size_t>(index)];
}

// An index out of range means no cancel button. The rebuild is needed because the bold title is
// chosen while the buttons are made.
void AlertPanel::setCancelButtonIndex(long index) {
  cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  rebuild();
}

// A null value removes the key, so a later lookup finds nothing rather than an empty entry.
void AlertPanel::setAssociatedObject(const std::string& key, std::shared_ptr<void> value) {
  if (value) associated_[key] = std::move(value);
  else associated_.erase(key);
}

std::shared_ptr<void> AlertPanel::associatedObject(const std::string& key) const {
  auto it = associated_.find(key);
  return it == associated_.end() ? nullptr : it->second;
}

// Checks against the views, not the titles: the constructors fill in titles without making
// buttons, so until the first rebuild() this returns nullptr even for an index that has a title.
std::shared_ptr<Button> AlertPanel::buttonAtIndex(long index) const {
  if (index < 0 || index >= static_cast<long>(buttons_.size())) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

// Panels waiting hidden behind the front one are listed too. One that is fading out is not, since
// isVisible() turns false as soon as the closing starts.
std::vector<std::shared_ptr<AlertPanel>> AlertPanel::visiblePanels() {
  std::vector<std::shared_ptr<AlertPanel>> out;
  auto stack = panelStack();
  stack->prune();
  for (auto& w : stack->panels)
    if (auto p = w.lock(); p && p->isVisible() && p->window()) out.push_back(p);
  return out;
}

// shared_from_this() needs a shared_ptr that already owns the panel, so neither this nor a
// rebuild() that calls it may run in a constructor.
void AlertPanel::makeButtons() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // The panel owns its buttons and they own these actions; a strong pointer here would be a cycle
  // that keeps the panel alive for good.
  std::weak_ptr<AlertPanel> weak = std::static_pointer_cast<AlertPanel>(shared_from_this());
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto b = makePanelButton(titles_[static_cast<size_t>(i)], i == cancelIndex_, std::nullopt);
    b->addAction(
        [weak, i](Control&) {
          if (auto p = weak.lock()) p->buttonTapped(i);
        },
        ControlEventTouchUpInside);
    buttons_.push_back(b);
  }
}

// Fails without a key window, and also when the panel is already up, so a second call can't put it
// on the stack twice.
bool AlertPanel::present() {
  auto window = Window::keyWindow();
  if (!window || shown_) return false;
  auto self = std::static_pointer_cast<AlertPanel>(shared_from_this());
  if (box_->superview().get() != this) addSubview(box_);
  // Makes the buttons for titles given to the constructor, which had no views until now.
  rebuild();
  setFrame(window->bounds());
  willPresent();
  // Set after willPresent(): during that hook the panel does not count as visible, and a dismissal
  // asked for there is ignored.
  shown_ = true;
  std::weak_ptr<AlertPanel> weak = self;
  showOverWindow(*window, self,
                 {[weak] {
                    if (auto p = weak.lock()) p->pressCancel();
                  },
                  [weak] {
                    if (auto p = weak.lock()) p->pressOnlyButton();
                  }});
  panelStack()->panels.push_back(self);
  // Hides the panel that was in front until now. With A open and B just added, A is hidden and B
  // shown.
  showFrontOnly();
  didPresent();
  return true;
}

// The cancel button wins; a single button stands in for it. With two or more buttons and no cancel
// index nothing happens, as there is no telling which one is meant.
void AlertPanel::pressCancel() {
  if (cancelIndex_ >= 0) pressing(buttonAtIndex(cancelIndex_))();
  else if (numberOfButtons() == 1) pressing(buttonAtIndex(0))();
}

void AlertPanel::pressOnlyButton() {
  if (numberOfButtons() == 1) pressing(buttonAtIndex(0))();
}

void AlertPanel::buttonTapped(long index) {
  // One tap per panel: later taps (during the closing fade) go nowhere.
  if (!shown_ || closing_) return;
  // The delegate may drop the last outside reference to the panel in clicked(), and close() still
  // needs it afterwards.
  auto keep = shared_from_this();
  clicked(index);
  close(index, true);
}

// Skips clicked(), so the delegate hears of the dismissal but of no click. The index is passed on
// to it unchecked.
void AlertPanel::dismissWithClickedButtonIndex(long index, bool animated) {
  if (!shown_ || closing_) return;
  close(index, animated);
}

// The one way out for taps and for dismissals from code. Setting closing_ first makes the guards
// in the two callers turn away any request that comes from willDismiss() or during the fade.
void AlertPanel::close(long index, bool animated) {
  auto self = std::static_pointer_cast<AlertPanel>(shared_from_this());
  closing_ = true;
  setUserInteractionEnabled(false);
  willDismiss(index);
  // Holds the panel strongly, so it lives until the fade is over even if its owner lets go in
  // between.
  auto finish = [self, index](bool) {
    self->removeFromSuperview();
    // Both flags go back to their first state, so the same panel can be presented again.
    self->shown_ = false;
    self->closing_ = false;
    self->setUserInteractionEnabled(true);
    // The fade left the alpha at 0; without this the panel would be invisible the next time it is
    // shown.
    View::performWithoutAnimation([&] { self->setAlpha(1); });
    auto stack = panelStack();
    // Taken off the stack before showFrontOnly(), so the panel beneath becomes the last one and
    // reappears: closing B in [A, B] brings A back. didDismiss() comes after that, when the
    // delegate finds this panel gone and can present it again.
    std::erase_if(stack->panels, [&](auto& w) { return w.lock() == self; });
    showFrontOnly();
    self->didDismiss(index);
  };
  // Without animation finish() runs right here, so didDismiss() has been called before close()
  // returns.
  if (animated)
    View::animateWithDuration(
        kDismissDuration, [&] { setAlpha(0); }, finish);
  else finish(true);
}

// --- AlertView ---------------------------------------------------------------------

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : message_(std::move(message)),
      delegate_(std::move(delegate)),
      titleLabel_(std::make_shared<Label>()),
      messageLabel_(std::make_shared<Label>()) {
  // Set directly and not through setTitle(), whose rebuild() can't run before a shared_ptr owns
  // the alert. The button titles below are pushed directly for the same reason.
  title_ = std::move(title);
  // With a cancel title and two others the indexes are 0 for cancel, then 1 and 2. Without a
  // cancel title the others start at 0 and cancelIndex_ stays -1.
  if (cancelButtonTitle) {
    titles_.push_back(std::move(*cancelButtonTitle));
    cancelIndex_ = 0;
  }
  for (auto& t : otherButtonTitles) titles_.push_back(std::move(t));
  titleLabel_->setFont(Font::boldSystemFontOfSize(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  messageLabel_->setFont(Font::systemFontOfSize(13));
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  box_->setBackgroundColor(kBoxColor);
  box_->layer()->setCornerRadius(7);
  box_->setClipsToBounds(true);
}

// Gives 1 when the cancel button is at 0, 0 when there is no cancel button, and -1 when cancel is
// the only one.
long AlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

bool AlertView::show() { return present(); }

// Setting the same style again returns early and keeps the typed text; a real change throws the
// old fields away with what was in them. The alert must already be owned by a shared_ptr.
void AlertView::setAlertViewStyle(AlertViewStyle s) {
  if (s == style_) return;
  style_ = s;
  for (auto& f : textFields_) {
    f->resignFirstResponder();
    f->removeFromSuperview();
  }
  textFields_.clear();
  size_t count = s == AlertViewStyle::Default ? 0 : s == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
  std::weak_ptr<AlertView> weak = sharedAs<AlertView>();
  for (size_t i = 0; i < count; ++i) {
    auto field = std::make_shared<TextField>();
    field->setFont(Font::systemFontOfSize(13));
    field->setBackgroundColor(Color::whiteColor());
    field->layer()->setBorderWidth(0.5);
    field->layer()->setBorderColor(Color::white(0.6, 1));
    field->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    field->setLeftView(std::make_shared<View>(Rect{0, 0, 4, 4}));
    field->setLeftViewMode(TextFieldViewMode::Always);
    // The single field of the secure style, or the second of the login pair.
    bool secure = s == AlertViewStyle::SecureTextInput || (s == AlertViewStyle::LoginAndPasswordInput && i == 1);
    field->setSecureTextEntry(secure);
    field->addAction(
        [weak](Control&) {
          if (auto a = weak.lock()) a->updateFirstOtherButton();
        },
        ControlEventEditingChanged);
    textFields_.push_back(field);
  }
  rebuild();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) const {
  if (index < 0 || index >= static_cast<long>(textFields_.size())) return nullptr;
  return textFields_[static_cast<size_t>(index)];
}

void AlertView::willPresent() {
  if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
}
void AlertView::didPresent() {
  // The first field takes the keyboard as the alert shows.
  if (!textFields_.empty()) textFields_.front()->becomeFirstResponder();
  if (auto d = delegate_.lock()) d->didPresentAlertView(*this);
  // Asked after didPresentAlertView(), so text the delegate fills in there already counts.
  updateFirstOtherButton();
}
void AlertView::clicked(long index) {
  if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
}
void AlertView::willDismiss(long index) {
  for (auto& f : textFields_) f->resignFirstResponder();
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
}
void AlertView::didDismiss(long index) {
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

// Without a delegate the button is enabled. When there is no other button the index is -1,
// buttonAtIndex() returns nullptr and nothing happens.
void AlertView::updateFirstOtherButton() {
  auto b = buttonAtIndex(firstOtherButtonIndex());
  if (!b) return;
  auto d = delegate_.lock();
  b->setEnabled(!d || d->alertViewShouldEnableFirstOtherButton(*this));
}

void AlertView::rebuild() {
  // Walks a copy, because each removal changes the box's own list.
  for (auto& v : std::vector<ViewPtr>(box_->subviews())) v->removeFromSuperview();
  titleLabel_->setText(title_.value_or(""));
  messageLabel_->setText(message_.value_or(""));
  // Being in the box is the mark layoutSubviews() goes by: a missing title or message stays out
  // and takes up no room. The buttons are not added here but during layout.
  if (title_) box_->addSubview(titleLabel_);
  if (message_) box_->addSubview(messageLabel_);
  for (auto& f : textFields_) box_->addSubview(f);
  makeButtons();
  setNeedsLayout();
}

// y runs down the box from the top padding and ends as the box's height. With no title, message or
// fields it is 19 + 19 = 38 before the buttons, and 82 with one row of them.
void AlertView::layoutSubviews() {
  Rect b = bounds();
  double w = kWidth, inner = kWidth - 32, y = 19;
  if (titleLabel_->superview() == box_) {
    Size s = titleLabel_->sizeThatFits({inner, 0});
    titleLabel_->setFrame({16, y, inner, s.height});
    y += s.height + 4;
  }
  if (messageLabel_->superview() == box_) {
    // The message takes 5 pt more each side than the title, so a sentence of
    // nineteen characters stays on its line.
    const double messageWidth = kWidth - 22;
    Size s = messageLabel_->sizeThatFits({messageWidth, 0});
    messageLabel_->setFrame({11, y, messageWidth, s.height});
    y += s.height;
  }
  if (!textFields_.empty()) {
    y += 16;
    // Stacked fields share their hairline border.
    constexpr double kFieldHeight = 29;
    for (auto& f : textFields_) {
      f->setFrame({16, y, inner, kFieldHeight});
      y += kFieldHeight - 0.5;
    }
    // Tightens the gap under the fields: with the 19 added next, the button line sits 12.5 pt
    // below the last field instead of 18.5.
    y -= 6;
  }
  y += 19;
  auto kept = [&](const ViewPtr& v) {
    return v == titleLabel_ || v == messageLabel_ ||
           std::any_of(textFields_.begin(), textFields_.end(), [&](auto& f) { return f == v; });
  };
  // Clears out the separators of the previous pass, which would otherwise pile up with each
  // layout. The buttons go too and are added again below.
  for (auto& v : std::vector<ViewPtr>(box_->subviews()))
    if (!kept(v)) v->removeFromSuperview();
  constexpr double kRow = 44;
  if (buttons_.size() == 2) {
    // Two buttons side by side, the cancel button on the left.
    long left = cancelIndex_ == 1 ? 1 : 0;
    addSeparator(*box_, {0, y, w, 0.5});
    // 1 - left is the other button: with cancel at 1, button 1 goes left and button 0 right; with
    // cancel at 0 or none, they stay in index order.
    buttons_[left]->setFrame({0, y, w / 2, kRow});
    buttons_[1 - left]->setFrame({w / 2, y, w / 2, kRow});
    addSeparator(*box_, {w / 2, y, 0.5, kRow});
    box_->addSubview(buttons_[0]);
    box_->addSubview(buttons_[1]);
    y += kRow;
  } else {
    // One under the other, the cancel button last.
    std::vector<long> order;
    // Counts titles but later indexes button views, so rebuild() must have run since the titles
    // last changed. Three buttons with cancel at 0 come out as 1, 2, 0.
    for (long i = 0; i < numberOfButtons(); ++i)
      if (i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
    for (long i : order) {
      addSeparator(*box_, {0, y, w, 0.5});
      buttons_[static_cast<size_t>(i)]->setFrame({0, y, w, kRow});
      box_->addSubview(buttons_[static_cast<size_t>(i)]);
      y += kRow;
    }
  }
  // With fields the keyboard is up: centre in the space above it.
  double room = textFields_.empty() ? b.height() : b.height() - Keyboard::shared()->keysHeight();
  // A box 200 high in a room of 600 starts at 200. One of 190 in a room of 210 would start at 10,
  // so the minimum of 20 applies and it runs lower than centred.
  box_->setFrame({(b.width() - w) / 2, std::max(20.0, (room - y) / 2), w, y});
}

// --- ActionSheet ----------------------------------------------------------------------

ActionSheet::ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : delegate_(std::move(delegate)), titleLabel_(std::make_shared<Label>()) {
  title_ = std::move(title);
  if (destructiveButtonTitle) {
    destructiveIndex_ = static_cast<long>(titles_.size());
    titles_.push_back(std::move(*destructiveButtonTitle));
  }
  // The size before the push is the new button's index: 1 after a destructive button, 0 without
  // one. The other buttons follow from there.
  if (cancelButtonTitle) {
    cancelIndex_ = static_cast<long>(titles_.size());
    titles_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) titles_.push_back(std::move(t));
  titleLabel_->setFont(Font::systemFontOfSize(13));
  titleLabel_->setTextColor(Color::white(0.56, 1));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  box_->setBackgroundColor(Color::clearColor());
  box_->setOpaque(false);
}

// Out of range means none. The rebuild gives the red title to the new button and takes it from the
// old one.
void ActionSheet::setDestructiveButtonIndex(long index) {
  destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  rebuild();
}

long ActionSheet::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  return -1;
}

bool ActionSheet::showInView(const ViewPtr& view) {
  auto window = view ? view->window() : nullptr;
  if (!window) return false;
  // present() uses the key window, so the view's own window has to become key first or the sheet
  // would open in another one.
  if (!window->isKeyWindow()) window->makeKeyWindow();
  return present();
}

void ActionSheet::willPresent() {
  if (auto d = delegate_.lock()) d->willPresentActionSheet(*this);
}
void ActionSheet::didPresent() {
  if (auto d = delegate_.lock()) d->didPresentActionSheet(*this);
}
void ActionSheet::clicked(long index) {
  if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
}
void ActionSheet::willDismiss(long index) {
  if (auto d = delegate_.lock()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}
void ActionSheet::didDismiss(long index) {
  if (auto d = delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

void ActionSheet::rebuild() {
  titleLabel_->setText(title_.value_or(""));
  makeButtons();
  // Must follow makeButtons(), which has just replaced the views and with them any colour set
  // before. An index of -1 matches no button.
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i == destructiveIndex_) buttons_[static_cast<size_t>(i)]->setTitleColor(Color::rgba(1, 0.23, 0.19));
  setNeedsLayout();
}

void ActionSheet::layoutSubviews() {
  // The two groups are made anew on each pass, so the old ones have to leave the box first.
  for (auto& v : std::vector<ViewPtr>(box_->subviews())) v->removeFromSuperview();
  Rect b = bounds();
  constexpr double kMargin = 8, kRow = 44, kGap = 8;
  double w = b.width() - 2 * kMargin;
  // The group of the title and every button but the cancel one, then the
  // cancel button on its own.
  auto group = std::make_shared<View>();
  group->setBackgroundColor(kBoxColor);
  group->layer()->setCornerRadius(4);
  group->setClipsToBounds(true);
  double y = 0;
  if (title_) {
    Size s = titleLabel_->sizeThatFits({w - 32, 0});
    titleLabel_->setFrame({16, 14, w - 32, s.height});
    group->addSubview(titleLabel_);
    // 14 pt above and below the title; a title 16 high puts the first button at 44.
    y = s.height + 28;
  }
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i == cancelIndex_) continue;
    // No line above the first button when there is no title over it.
    if (y > 0) addSeparator(*group, {0, y, w, 0.5});
    buttons_[static_cast<size_t>(i)]->setFrame({0, y, w, kRow});
    group->addSubview(buttons_[static_cast<size_t>(i)]);
    y += kRow;
  }
  group->setFrame({0, 0, w, y});
  double total = y;
  // A sheet with nothing but a cancel button gets no empty group, and the cancel button then
  // starts at 0 without the gap.
  if (y > 0) box_->addSubview(group);
  if (cancelIndex_ >= 0) {
    auto cancelGroup = std::make_shared<View>(Rect{0, y > 0 ? y + kGap : 0, w, kRow});
    cancelGroup->setBackgroundColor(Color::whiteColor());
    cancelGroup->layer()->setCornerRadius(4);
    cancelGroup->setClipsToBounds(true);
    buttons_[static_cast<size_t>(cancelIndex_)]->setFrame({0, 0, w, kRow});
    cancelGroup->addSubview(buttons_[static_cast<size_t>(cancelIndex_)]);
    box_->addSubview(cancelGroup);
    total = cancelGroup->frame().maxY();
  }
  // Anchored to the bottom edge. A 16 pt title and two buttons make a group of 132, cancel starts
  // at 140 and the total is 184; in a height of 500 the box starts at 308.
  box_->setFrame({kMargin, b.height() - total - kMargin, w, total});
}

}  // namespace kit
