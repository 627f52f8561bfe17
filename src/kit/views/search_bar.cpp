/*
 * Builds a search bar from a text field and a cancel button and turns their callbacks into the
 * bar's own. One handler serves as the field's delegate and as the target of both controls; it
 * tells the bar's delegate first and then, for most events, the observers through notify(). Both
 * parts are made in the constructor but become subviews only in addParts(), which runs on entering
 * a superview and at each layout. The text, placeholder and focus live in the field, and the bar
 * passes those calls on.
 */
#include "kit/views/search_bar.h"

#include <algorithm>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"

namespace kit {

namespace {

constexpr double kFieldHeight = 28;
constexpr double kMargin = 8;
const Color kBarGrey = Color::rgba(201 / 255.0, 201 / 255.0, 206 / 255.0);

// The magnifier before the text.
class MagnifierView : public View {
 public:
  MagnifierView() : View({0, 0, 22, 16}) { setBackgroundColor(Color::clearColor()); }
  void drawRect(Canvas& canvas, const Rect&) override {
    const Color grey = Color::rgba(142 / 255.0, 142 / 255.0, 147 / 255.0);
    Path ring = Path::ovalInRect({7, 2, 9, 9});
    ring.setLineWidth(1.5);
    canvas.strokePath(ring, grey);
    Path handle;
    // The handle starts on the ring's lower right: the ring's centre is (11.5, 6.5) and its radius
    // 4.5, so its diagonal point lies near (14.7, 9.7).
    handle.moveTo({14.5, 9.5});
    handle.lineTo({18, 13});
    handle.setLineWidth(1.5);
    canvas.strokePath(handle, grey);
  }
};

}  // namespace

// Turns the field's delegate calls and edits into the bar's.
class SearchBar::FieldHandler : public Object, public TextFieldDelegate {
 public:
  // A plain pointer, because the bar owns the handler and a shared one would make a cycle.
  explicit FieldHandler(SearchBar* bar) : bar_(bar) {}
  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar_->delegate();
    // Without a delegate, editing may begin.
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar_->delegate()) d->searchBarTextDidBeginEditing(*bar_);
    bar_->notify(Event::DidBeginEditing);
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar_->delegate()) d->searchBarTextDidEndEditing(*bar_);
  }
  // The search key is off while there is no text.
  bool textFieldShouldReturn(TextField& field) override {
    if (!field.hasText()) return false;
    if (auto d = bar_->delegate()) d->searchBarSearchButtonClicked(*bar_);
    bar_->notify(Event::SearchButtonClicked);
    // The answer is false after a search too: the key has been dealt with here, and this code
    // leaves the editing as it is.
    return false;
  }
  void textChanged() {
    if (auto d = bar_->delegate()) d->searchBarTextDidChange(*bar_, bar_->text());
    bar_->notify(Event::TextDidChange);
  }
  void cancelTapped() {
    if (auto d = bar_->delegate()) d->searchBarCancelButtonClicked(*bar_);
    bar_->notify(Event::CancelButtonClicked);
  }

 private:
  SearchBar* bar_;
};

SearchBar::SearchBar(const Rect& frame) : View(frame) {
  handler_ = std::make_shared<FieldHandler>(this);
  field_ = std::make_shared<TextField>(Rect{});
  field_->setFont(Font::systemFontOfSize(14));
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setLeftView(std::make_shared<MagnifierView>());
  field_->setLeftViewMode(TextFieldViewMode::Always);
  field_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(handler_));
  field_->addTarget(
      handler_, [h = handler_.get()](Control&) { h->textChanged(); }, ControlEventEditingChanged);

  cancel_ = Button::buttonWithType(ButtonType::System);
  cancel_->setTitle(kCancelTitle);
  cancel_->titleLabel()->setFont(Font::systemFontOfSize(16));
  cancel_->addTarget(
      handler_, [h = handler_.get()](Control&) { h->cancelTapped(); }, ControlEventTouchUpInside);
  // Matches showsCancel_, which starts false. The two must agree, since setShowsCancelButton()
  // returns early when the value is unchanged.
  cancel_->setHidden(true);
  setBackgroundColor(Color::clearColor());
}

SearchBar::~SearchBar() = default;

std::string SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) { field_->setText(std::move(text)); }
std::string SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
  (void)animated;
  if (shows == showsCancel_) return;
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  setNeedsLayout();
  // Laid out at once, so the field already has its new width when the call returns.
  layoutIfNeeded();
}

ObserverToken SearchBar::addEventObserver(EventObserver observer) {
  // Ids count up and are not reused, so an old token cannot remove a later observer; an unknown
  // token removes nothing.
  uint64_t id = nextObserverId_++;
  observers_.emplace_back(id, std::make_shared<EventObserver>(std::move(observer)));
  return ObserverToken{id};
}

void SearchBar::removeEventObserver(ObserverToken token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token.id; });
}

void SearchBar::notify(Event event) {
  if (observers_.empty()) return;
  // Keeps the bar alive while observers run, even if one releases its last owner.
  auto self = shared_from_this();
  auto snapshot = observers_;  // an observer may remove itself
  for (auto& [id, observer] : snapshot) (*observer)(*this, event);
}

// The field takes the focus in the bar's place, which is why isEditing() asks the field as well.
bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }
bool SearchBar::isEditing() const { return field_->isEditing(); }

Size SearchBar::sizeThatFits(Size) const {
  double width = bounds().width();
  if (width <= 0) width = Screen::mainScreen()->bounds().width();
  return {width, kHeight};
}

void SearchBar::addParts() {
  // Views take subviews only once they are owned, so the parts join here.
  if (field_->superview().get() != this) addSubview(field_);
  if (cancel_->superview().get() != this) addSubview(cancel_);
}

void SearchBar::didMoveToSuperview() {
  View::didMoveToSuperview();
  addParts();
}

void SearchBar::layoutSubviews() {
  addParts();
  const Rect b = bounds();
  // The right edge left for the field. In a bar 320 wide it is 312, giving a field 304 wide; a
  // cancel button measuring 32 takes 36 from x 276, the edge drops to 268 and the field shrinks to
  // 260, with a margin of 8 between them.
  double right = b.width() - kMargin;
  if (showsCancel_) {
    Size s = cancel_->sizeThatFits({});
    const double w = s.width + 4;
    cancel_->setFrame({b.width() - kMargin - w, (b.height() - kFieldHeight) / 2, w, kFieldHeight});
    right -= w + kMargin;
  }
  // Tints are handed on at each layout, so the parts take up a new tint at the next one.
  cancel_->setTintColor(tintColor());
  cancel_->setTitleColor(tintColor());
  field_->setTintColor(tintColor());
  // A bar too narrow for its parts gives the field zero width, not a negative one.
  field_->setFrame({kMargin, (b.height() - kFieldHeight) / 2, std::max(0.0, right - kMargin), kFieldHeight});
}

bool SearchBar::isTitleView() const {
  auto parent = superview();
  // Only the direct parent counts, matched by its exact class name.
  return parent && parent->className() == "kit::NavigationBar";
}

void SearchBar::drawRect(Canvas& canvas, const Rect&) {
  const Rect b = bounds();
  // A tint set by the owner is painted even in a navigation bar; without one, a title view leaves
  // the background undrawn, along with the half-point line at the bottom.
  if (barTint_ || !isTitleView()) {
    canvas.fillRect(b, barTint_.value_or(kBarGrey));
    canvas.fillRect({0, b.height() - 0.5, b.width(), 0.5}, Color::white(0.7));
  }
  // The field's rounded white face.
  canvas.fillPath(Path::roundedRect(field_->frame(), 5), Color::whiteColor());
}

}  // namespace kit
