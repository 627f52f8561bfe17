/*
 * Drives a message screen's input bar, which rides on top of the keyboard, and a board at the
 * bottom that switches between personal and all records. The board's keyboard button focuses the
 * text view; the keyboard notifications then move the bar up, and back to its resting place below
 * the view. A tap on send checks the text and passes either an error or the trimmed text to
 * sendMessageButtonActionHandler. The input is cleared only when resetSendViewWithSucceedFlag
 * reports success. Views are made by their accessors, and the bar's parts take their positions
 * from one another.
 */
#include "content/SendMessageBaseViewController.h"

#include "content/KSInterfaceWidth.h"
#include "kit/foundation/text.h"
#include "kit/views/keyboard.h"
#include "kit/views/layout_constraint.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// Takes components from 0 to 255 and scales them to the 0 to 1 that the colour expects: 110, 206,
// 82 becomes about 0.43, 0.81, 0.32.
kit::Color rgb(double r, double g, double b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

void setCentreY(kit::View& view, double y) { view.setCenter({view.center().x, y}); }

// The keyboard's animation as its notification gives it.
struct KeyboardMove {
  double duration;
  kit::AnimationCurve curve;
  // The height of the keyboard's end frame, or 0 when the notification carries none.
  double height;
};

KeyboardMove keyboardMoveOf(const kit::Notification& n) {
  const kit::Value& info = n.userInfo;
  // These defaults stand for whichever keys the notification lacks; each key found replaces its
  // own value alone.
  KeyboardMove move{kit::Keyboard::kAnimationDuration, kit::Keyboard::kAnimationCurve, 0};
  if (const kit::Value* d = kit::find(info, kit::KeyboardAnimationDurationUserInfoKey))
    move.duration = kit::doubleValue(*d);
  if (const kit::Value* c = kit::find(info, kit::KeyboardAnimationCurveUserInfoKey))
    move.curve = static_cast<kit::AnimationCurve>(kit::integerValue(*c));
  if (const kit::Value* f = kit::find(info, kit::KeyboardFrameEndUserInfoKey))
    move.height = kit::rectFromValue(*f).height();
  return move;
}

}  // namespace

SendMessageBaseViewController::~SendMessageBaseViewController() {
  // The observers are registered under this object's address, so they must go before the address
  // stops being valid.
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
}

// --- Views, each made on first use ---

const std::shared_ptr<kit::Button>& SendMessageBaseViewController::hiddenKeyBoardButton() {
  if (!hiddenKeyBoardButton_) {
    // The button is owned by this controller, so its action holds a weak pointer; a strong one
    // would keep the two alive through each other.
    std::weak_ptr<SendMessageBaseViewController> weak = weakAs<SendMessageBaseViewController>();
    hiddenKeyBoardButton_ = UIViewViewDraw::buttonWithOriginNoramlImageName(
        {0, 0}, weak, "",
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->hiddenKeyBoardButtonAction();
        },
        "health_doctor_hidden_keyboard_btn_n", "health_doctor_hidden_keyboard_btn_n", "", [](const auto&) {});
    // Set before anything else is laid out, because the text view starts from this button's right
    // edge.
    hiddenKeyBoardButton_->setFrame({0, 0, 40, 40});
  }
  return hiddenKeyBoardButton_;
}

const std::shared_ptr<kit::GrowingTextView>& SendMessageBaseViewController::messageTextView() {
  if (!messageTextView_) {
    // The bar is laid out from left to right: the hide button ends at 40, so the text view spans
    // 44 to 264 and the send button 268 to 312.
    messageTextView_ =
        std::make_shared<kit::GrowingTextView>(kit::Rect{hiddenKeyBoardButton()->frame().maxX() + 4, 6, 220, 30});
    messageTextView_->setScrollable(false);
    messageTextView_->setContentInset({0, 5, 0, 5});
    auto inner = messageTextView_->internalTextView();
    inner->setTintColor(rgb(110, 206, 82));
    // The input grows from one line up to six, and growingTextViewWillChangeHeight resizes the bar
    // along with it.
    messageTextView_->setMinNumberOfLines(1);
    messageTextView_->setMaxNumberOfLines(6);
    messageTextView_->setFont(kit::Font::systemFontOfSize(15));
    // shared_from_this needs the controller to be owned by a shared pointer already, so this
    // accessor can't be used from a constructor.
    messageTextView_->setDelegate(std::dynamic_pointer_cast<kit::GrowingTextViewDelegate>(shared_from_this()));
    inner->setScrollIndicatorInsets({5, 0, 5, 0});
    messageTextView_->setBackgroundColor(kit::Color::whiteColor());
    UIViewViewDraw::drawBorderColor(*messageTextView_, rgb(199, 199, 199), 1);
    messageTextView_->layer()->setCornerRadius(3);
  }
  return messageTextView_;
}

const std::shared_ptr<kit::Button>& SendMessageBaseViewController::sendButton() {
  if (!sendButton_) {
    sendButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
    sendButton_->setTitle("发送", kit::ControlStateNormal);
    sendButton_->titleLabel()->setFont(kit::Font::systemFontOfSize(17));
    sendButton_->setTitleColor(rgb(63, 63, 63), kit::ControlStateNormal);
    // Asking for the text view's frame builds that view first if need be, and through it the hide
    // button.
    sendButton_->setFrame({messageTextView()->frame().maxX() + 4, 0, 44, 40});
    std::weak_ptr<SendMessageBaseViewController> weak = weakAs<SendMessageBaseViewController>();
    sendButton_->addAction(
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->sendMessageBtnDidTapped();
        },
        kit::ControlEventTouchUpInside);
  }
  return sendButton_;
}

const std::shared_ptr<kit::Toolbar>& SendMessageBaseViewController::sendMessageView() {
  if (!sendMessageView_) {
    const double width = KSInterfaceWidth();
    // The resting place has its top at the view's lower edge: with a view ending at 504 the bar
    // starts at 504. It is worked out once, from the frame at first use, and the hiding code
    // returns the bar to it.
    sendMessageViewHiddenRect_ = {0, view()->frame().maxY(), width, kBarHeight};
    sendMessageView_ = std::make_shared<kit::Toolbar>(sendMessageViewHiddenRect_);
    sendMessageView_->setTintColor(kit::Color::clearColor());
    sendMessageView_->setBackgroundColor(kit::Color::lightGrayColor());
    sendMessageView_->addSubview(messageTextView());
    sendMessageView_->addSubview(sendButton());
    sendMessageView_->addSubview(hiddenKeyBoardButton());
    // Comes after the bar is assigned, because the helper reads its height from the field.
    centreButtonsVertically();
    sendMessageView_->setHidden(false);
  }
  return sendMessageView_;
}

// Needs the bar to exist. It is called again after each change of the bar's height, since the
// buttons keep their own size and would otherwise stay at the old middle.
void SendMessageBaseViewController::centreButtonsVertically() {
  const double middle = sendMessageView_->frame().height() / 2;
  setCentreY(*hiddenKeyBoardButton(), middle);
  setCentreY(*sendButton(), middle);
}

// Builds either record button; the member function passed in is what a tap runs. The pair must
// start with exactly one button selected, because switchRecords swaps the two states.
std::shared_ptr<kit::Button> SendMessageBaseViewController::makeRecordButton(
    const std::string& title, bool selected, void (SendMessageBaseViewController::*action)(kit::Control&)) {
  std::weak_ptr<SendMessageBaseViewController> weak = weakAs<SendMessageBaseViewController>();
  return UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, weak, title,
      [weak, action](kit::Control& sender) {
        if (auto self = weak.lock()) ((*self).*action)(sender);
      },
      "health_doctor_filter_message_record_n", "health_doctor_filter_message_record_s", "",
      [selected](const std::shared_ptr<kit::Button>& button) {
        button->setSelected(selected);
        button->titleLabel()->setFont(kit::Font::systemFontOfSize(14));
        button->setTitleColor(rgb(31, 31, 31), kit::ControlStateNormal);
      });
}

const std::shared_ptr<kit::Button>& SendMessageBaseViewController::personalRecordButton() {
  // Starts selected, so a first tap on it changes nothing and asks for no reload.
  if (!personalRecordButton_)
    personalRecordButton_ =
        makeRecordButton("个人记录", true, &SendMessageBaseViewController::personalRecordSwitchButtonAction);
  return personalRecordButton_;
}

const std::shared_ptr<kit::Button>& SendMessageBaseViewController::allRecordButton() {
  if (!allRecordButton_)
    allRecordButton_ = makeRecordButton("全部记录", false, &SendMessageBaseViewController::allRecordSwitchButtonAction);
  return allRecordButton_;
}

const std::shared_ptr<kit::Toolbar>& SendMessageBaseViewController::recordSwitchBoardView() {
  if (!recordSwitchBoardView_) {
    const double width = KSInterfaceWidth();
    recordSwitchBoardView_ = std::make_shared<kit::Toolbar>(kit::Rect{0, 0, width, kBarHeight});
    // The board is placed by the constraints in viewDidLoad; constraints derived from its frame
    // would compete with those.
    recordSwitchBoardView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    recordSwitchBoardView_->setTintColor(kit::Color::clearColor());
    recordSwitchBoardView_->setBackgroundColor(kit::Color::lightGrayColor());
    const double middle = kBarHeight / 2;

    auto open = std::make_shared<kit::Button>(kit::Rect{8, 0, 40, 40});
    auto keyboard = kit::Image::imageNamed("health_doctor_pop_keyboard_btn_n");
    // Both states get the same picture, so the button looks alike whether selected or not.
    open->setImage(keyboard, kit::ControlStateNormal);
    open->setImage(keyboard, kit::ControlStateSelected);
    std::weak_ptr<SendMessageBaseViewController> weak = weakAs<SendMessageBaseViewController>();
    open->addAction(
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->popUpKeyboardButtonAction(sender);
        },
        kit::ControlEventTouchUpInside);
    setCentreY(*open, middle);
    recordSwitchBoardView_->addSubview(open);

    // The two buttons meet in the middle, overlapping by two points.
    auto personal = personalRecordButton(), all = allRecordButton();
    const double w = personal->frame().width();
    // With a width of 320 and buttons 100 wide, the centres are 111 and 209: the first spans 61 to
    // 161, the second 159 to 259. Both widths are taken from the personal button, so the two have
    // to be equally wide.
    personal->setCenter({(width - w) / 2 + 1, middle});
    all->setCenter({(width + w) / 2 - 1, middle});
    recordSwitchBoardView_->addSubview(personal);
    recordSwitchBoardView_->addSubview(all);
  }
  return recordSwitchBoardView_;
}

// --- Lifecycle ---

void SendMessageBaseViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  auto root = view();
  // A bar that already has a superview is left where it is. The same holds for the board, which
  // then gets no constraints here either.
  if (!sendMessageView()->superview()) root->addSubview(sendMessageView());
  if (!recordSwitchBoardView()->superview()) {
    auto board = recordSwitchBoardView();
    root->addSubview(board);
    using A = kit::LayoutAttribute;
    // Ties one attribute of the board to the same attribute of the root view. The board must
    // already be a subview of the root when these constraints are added.
    auto equal = [&](A attribute) {
      return kit::LayoutConstraint::constraintWithItem(board, attribute, kit::LayoutRelation::Equal, root, attribute, 1,
                                                       0);
    };
    root->addConstraints({equal(A::CenterX), equal(A::Bottom), equal(A::Width),
                          kit::LayoutConstraint::constraintWithItem(board, A::Height, kit::LayoutRelation::Equal,
                                                                    nullptr, A::NotAnAttribute, 1, kBarHeight)});
  }
  // Registered with this as the observer, which is what the destructor removes. The blocks hold
  // weak pointers, so the notification center does not keep the controller alive.
  auto center = kit::NotificationCenter::defaultCenter();
  std::weak_ptr<SendMessageBaseViewController> weak = weakAs<SendMessageBaseViewController>();
  center->addObserver(this, kit::KeyboardDidHideNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->keyboardDidHiddenNotification(n);
  });
  center->addObserver(this, kit::KeyboardDidShowNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->keyboardDidShowNotification(n);
  });
}

void SendMessageBaseViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  // Views added since viewDidLoad may lie over the bar, so it is raised again each time the screen
  // appears.
  view()->bringSubviewToFront(sendMessageView());
}

// Ending the editing hides the keyboard, and the did-hide notification then takes the bar down.
void SendMessageBaseViewController::touchesBegan(const kit::Touches&) { view()->endEditing(true); }

// --- Keyboard ---

void SendMessageBaseViewController::keyboardDidShowNotification(const kit::Notification& notification) {
  const KeyboardMove move = keyboardMoveOf(notification);
  auto bar = sendMessageView();
  kit::Rect f = bar->frame();
  // Puts the bar's bottom edge on the keyboard's top: with a view 504 high, a bar of 40 and a
  // keyboard of 216, y is 248 and the bar ends at 288. The bar's present height is used, so a bar
  // grown by several lines fits too.
  f.origin.y = view()->bounds().height() - (f.height() + move.height);
  kit::View::animateWithDuration(move.duration, 0, kit::AnimationOptions{move.curve}, [bar, f] { bar->setFrame(f); });
}

void SendMessageBaseViewController::keyboardDidHiddenNotification(const kit::Notification& notification) {
  const KeyboardMove move = keyboardMoveOf(notification);
  auto bar = sendMessageView();
  const kit::Rect resting = sendMessageViewHiddenRect_;
  kit::View::animateWithDuration(move.duration, 0, kit::AnimationOptions{move.curve},
                                 [bar, resting] { bar->setFrame(resting); });
}

void SendMessageBaseViewController::hiddenKeyBoardButtonAction() {
  auto input = messageTextView();
  // The focus may sit with the inner text view, so that one is asked when the outer view does not
  // give it up.
  if (!input->resignFirstResponder()) input->internalTextView()->resignFirstResponder();
  auto bar = sendMessageView();
  const kit::Rect resting = sendMessageViewHiddenRect_;
  // The bar starts down at once. The did-hide notification comes later and aims at the same
  // rectangle, so the second move changes nothing.
  kit::View::animateWithDuration(0.25, [bar, resting] { bar->setFrame(resting); });
}

void SendMessageBaseViewController::popUpKeyboardButtonAction(kit::Control&) {
  auto input = messageTextView();
  // Only the focus is taken here; the bar moves up when the did-show notification arrives.
  if (!input->becomeFirstResponder()) input->internalTextView()->becomeFirstResponder();
}

// --- The text input ---

void SendMessageBaseViewController::growingTextViewDidChange(kit::GrowingTextView& input) {
  // The selected state shows that there is some text, blanks included; whether it can be sent is
  // decided on the tap.
  sendButton()->setSelected(!input.text().empty());
}

void SendMessageBaseViewController::growingTextViewWillChangeHeight(kit::GrowingTextView& input, float height) {
  // Grows or shrinks upward: the bar's bottom edge stays where it is.
  const float d = static_cast<float>(input.frame().height()) - height;
  auto bar = sendMessageView();
  kit::Rect f = bar->frame();
  bar->setFrame({f.x(), f.y() + d, f.width(), f.height() - d});
  centreButtonsVertically();
}

// --- Sending and switching ---

void SendMessageBaseViewController::sendMessageBtnDidTapped() {
  const std::string text = messageTextView()->text();
  const std::string trimmed = kit::trimWhitespaceAndNewlines(text);
  kit::OptError error;
  // The empty text is tested first because its trimmed form is empty as well; code 101 is thus
  // left for text made only of blanks or line breaks.
  if (text.empty()) error = kit::Error::make(kSendMessageFormatError, 100, "不能发送空内容！");
  else if (trimmed.empty()) error = kit::Error::make(kSendMessageFormatError, 101, "不能发送空格或者换行符！");
  if (!sendMessageButtonActionHandler) return;
  // The handler gets exactly one of the two, an error or a text. Blanks around the text are
  // dropped, so " hi " is passed on as "hi", while the input field keeps what was typed.
  if (error) sendMessageButtonActionHandler(error, std::nullopt);
  else sendMessageButtonActionHandler(std::nullopt, trimmed);
}

void SendMessageBaseViewController::resetSendViewWithSucceedFlag(bool succeed) {
  if (succeed) sendTextSucceed();
  else sendTextFail();
}

void SendMessageBaseViewController::sendTextSucceed() {
  // Success needs the same unlocking of the input as failure, and then also empties it.
  sendTextFail();
  messageTextView()->setText("");
}

void SendMessageBaseViewController::sendTextFail() {
  // The text is left in place, so a failed message can be sent again without retyping.
  messageTextView()->setEditable(true);
  messageTextView()->setTextColor(kit::Color::blackColor());
  sendButton()->setEnabled(true);
}

void SendMessageBaseViewController::switchRecords(kit::Button& tapped, kit::Button& other, bool personalRecords) {
  // A tap on the button already selected stops here, which avoids a reload of the list on show.
  if (tapped.isSelected()) return;
  tapped.setSelected(true);
  other.setSelected(!other.isSelected());
  // Runs after both buttons have changed, so a handler that reads their state sees the new choice.
  if (reloadMessageListHandler) reloadMessageListHandler(personalRecords);
}

void SendMessageBaseViewController::personalRecordSwitchButtonAction(kit::Control&) {
  switchRecords(*personalRecordButton(), *allRecordButton(), true);
}

void SendMessageBaseViewController::allRecordSwitchButtonAction(kit::Control&) {
  switchRecords(*allRecordButton(), *personalRecordButton(), false);
}
