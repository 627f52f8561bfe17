/*
 * Hosts one text input, a single-line field or a text area, and cuts its text to a maximum length.
 * Choosing a type builds the input and observes its text-change notification; each change is
 * measured and, if too long, written back shortened before the owner's block is told. The observer
 * belongs to the present input, so it is dropped whenever the type changes and when the view is
 * destroyed.
 */
#include "ui/LengthLimitedInputView.h"

#include "kit/components/placeholder_text_view.h"
#include "kit/foundation/text.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"

namespace {

constexpr unsigned kFlexibleAll = kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleWidth |
                                  kit::ViewAutoresizingFlexibleRightMargin | kit::ViewAutoresizingFlexibleTopMargin |
                                  kit::ViewAutoresizingFlexibleHeight | kit::ViewAutoresizingFlexibleBottomMargin;

kit::TextInput* textInputOf(kit::View* view) { return dynamic_cast<kit::TextInput*>(view); }

}  // namespace

std::shared_ptr<LengthLimitedInputView> LengthLimitedInputView::initWithFrame(const kit::Rect& frame, long inputType,
                                                                              long maxLengthOfInputText,
                                                                              OutOfLimitBlock outOfLimitBlock) {
  auto view = std::make_shared<LengthLimitedInputView>(frame);
  view->outOfLimitBlock_ = std::move(outOfLimitBlock);
  view->maxLengthOfInputText_ = maxLengthOfInputText;
  // Comes last because it builds the input: the limit and the block are then in place before the
  // first edit can arrive.
  view->setCurrentType(inputType);
  return view;
}

LengthLimitedInputView::LengthLimitedInputView(const kit::Rect& frame) : View(frame) { setAutoresizesSubviews(true); }

LengthLimitedInputView::~LengthLimitedInputView() { stopObserving(); }

void LengthLimitedInputView::stopObserving() {
  // The observer is optional, so this may be called repeatedly or before any input exists.
  if (observer_) kit::NotificationCenter::defaultCenter()->removeObserver(*observer_);
  observer_.reset();
}

void LengthLimitedInputView::setCurrentType(long type) {
  // The same type again keeps the present input along with its text and observer.
  if (type == currentType_) return;
  currentType_ = type;
  // The old observer goes before its input is released, as the registration names that input by
  // its plain address.
  stopObserving();
  if (inputEareView_ && inputEareView_->superview()) inputEareView_->removeFromSuperview();
  inputEareView_.reset();

  // The notification centre keeps the block, so a strong pointer here would keep the view alive
  // and its destructor would never remove the observer.
  std::weak_ptr<LengthLimitedInputView> weak = sharedAs<LengthLimitedInputView>();
  auto changed = [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->inputEareViewEditChanged(n);
  };
  auto center = kit::NotificationCenter::defaultCenter();
  if (type == InputTypeTextField) {
    auto field = std::make_shared<kit::TextField>(bounds());
    if (!placeholder_.empty()) field->setPlaceholder(placeholder_);
    // Registered for this field alone, so edits in other text fields do not arrive here.
    observer_ = center->addObserver(this, kit::TextFieldTextDidChangeNotification, field.get(), changed);
    inputEareView_ = field;
  } else if (type == InputTypeTextView) {
    auto area = std::make_shared<kit::PlaceholderTextView>(bounds());
    if (!placeholder_.empty()) area->setPlaceholder(placeholder_);
    observer_ = center->addObserver(this, kit::TextViewTextDidChangeNotification, area.get(), changed);
    inputEareView_ = area;
  }
  // Any other type value leaves the view empty, with neither input nor observer.
  if (!inputEareView_) return;
  inputEareView_->setAutoresizingMask(kFlexibleAll);
  addSubview(inputEareView_);
}

void LengthLimitedInputView::setPlaceholder(std::string placeholder) {
  // Stored as well as applied, so an input built later by a change of type gets it too.
  placeholder_ = std::move(placeholder);
  if (auto field = std::dynamic_pointer_cast<kit::TextField>(inputEareView_)) field->setPlaceholder(placeholder_);
  else if (auto area = std::dynamic_pointer_cast<kit::PlaceholderTextView>(inputEareView_))
    area->setPlaceholder(placeholder_);
}

void LengthLimitedInputView::setFont(const kit::Font& font) {
  // Goes to the present input only and is not stored, so a call before an input exists has no
  // effect.
  if (auto field = std::dynamic_pointer_cast<kit::TextField>(inputEareView_)) field->setFont(font);
  else if (auto area = std::dynamic_pointer_cast<kit::TextView>(inputEareView_)) area->setFont(font);
}

void LengthLimitedInputView::inputEareViewEditChanged(const kit::Notification& notification) {
  auto area = std::dynamic_pointer_cast<kit::View>(notification.object);
  kit::TextInput* input = textInputOf(area.get());
  if (!input) return;
  // Composing Chinese: wait until the characters are committed.
  auto mode = input->textInputMode();
  if (mode && mode->primaryLanguage() == "zh-Hans") {
    auto marked = input->markedTextRange();
    // Marked text is still provisional, and cutting it would break off the composition. The change
    // that commits it is measured instead.
    if (marked && input->positionFromPosition(marked->start, 0)) return;
  }
  // A negative limit means no limit, and is sorted out before the cast to an unsigned size. Zero
  // is a real limit that empties the text.
  if (maxLengthOfInputText_ < 0) return;
  std::string text = input->text();
  size_t max = static_cast<size_t>(maxLengthOfInputText_);
  // Lengths are in UTF-16 units, where an emoji outside the basic plane takes two. With a limit of
  // 5, "abcd" plus such an emoji measures 6, and the cut leaves "abcd", since a fifth unit would
  // be half a pair.
  if (kit::utf16Length(text) <= max) return;
  // Never inside a surrogate pair.
  std::string cut = kit::utf16Prefix(text, max);
  if (auto field = std::dynamic_pointer_cast<kit::TextField>(area)) field->setText(cut);
  else if (auto view = std::dynamic_pointer_cast<kit::TextView>(area)) view->setText(cut);
  outOfLimitWarningAction();
}

void LengthLimitedInputView::outOfLimitWarningAction() {
  if (outOfLimitBlock_) {
    // The copy keeps the block alive for the whole call, even if the call leads to the member
    // being replaced or destroyed.
    auto block = outOfLimitBlock_;
    block(inputEareView_);
  }
}
