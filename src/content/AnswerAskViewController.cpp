/*
 * Shows one doctor's conversation from a single message model, whose cached list the table reads
 * directly for its row count, heights and cells. Opening the screen on an empty list, flipping the
 * record switch, sending a message and hearing from the doctor each fetch the first batch; pulling
 * down asks for older messages. Both kinds of load finish in loadDataEnd, which takes down the
 * progress display whatever the result. The handlers and observers are set in viewDidLoad, and the
 * two observers leave when the screen disappears.
 */
#include "content/AnswerAskViewController.h"

#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/keyboard.h"
#include "ui/base/NSString+Addition.h"

namespace {

constexpr const char* kReceivedContentCellReuseIdentifier = "kReceivedContentCellReuseIdentifier";
constexpr const char* kSendContentCellReuseIdentifier = "kSendContentCellReuseIdentifier";

// Counts as 0 when the notification carries no frame, which leaves the table its full height above
// one bar.
double keyboardHeightOf(const kit::Notification& n) {
  const kit::Value* f = kit::find(n.userInfo, kit::KeyboardFrameEndUserInfoKey);
  return f ? kit::rectFromValue(*f).height() : 0;
}

void setHeight(kit::View& view, double height) {
  kit::Rect f = view.frame();
  f.size.height = height;
  view.setFrame(f);
}

}  // namespace

std::shared_ptr<AnswerAskViewController> AnswerAskViewController::initWithTalkedWithDoctor(
    std::shared_ptr<KSMedicalDoctorModel> doctor) {
  auto controller = std::make_shared<AnswerAskViewController>();
  controller->doctorModel_ = std::move(doctor);
  return controller;
}

AnswerAskViewController::~AnswerAskViewController() { kit::NotificationCenter::defaultCenter()->removeObserver(this); }

// Made on first use, and takes the doctor as it is then, so `doctorModel_` has to be set before
// the first call. Type 0 is the member's own conversation, as the record switch sets it.
const std::shared_ptr<KSMessageDetailModel>& AnswerAskViewController::mainMessageModel() {
  if (!mainMessageModel_) {
    mainMessageModel_ = std::make_shared<KSMessageDetailModel>();
    mainMessageModel_->messageType = 0;
    mainMessageModel_->talkedToDoctor = doctorModel_;
  }
  return mainMessageModel_;
}

// Built on first use at the height left by the bars: a view 504 points high gives 504 - 108 = 396.
// It needs the controller to be owned by a shared_ptr already, because shared_from_this supplies
// the delegate and the data source.
const std::shared_ptr<kit::TableView>& AnswerAskViewController::mainTableView() {
  if (!mainTableView_) {
    const kit::Rect b = view()->bounds();
    // Above the two bottom bars and the status bar's height.
    mainTableView_ = std::make_shared<kit::TableView>(kit::Rect{0, 0, b.width(), b.height() - 44 - 44 - 20},
                                                      kit::TableViewStyle::Plain);
    mainTableView_->setKeyboardDismissMode(kit::ScrollViewKeyboardDismissMode::OnDrag);
    mainTableView_->setBackgroundColor(kit::Color::clearColor());
    mainTableView_->registerClass<ReceiveContentCollectionViewCell>(kReceivedContentCellReuseIdentifier);
    mainTableView_->registerClass<SendContentCollectionViewCell>(kSendContentCellReuseIdentifier);
    mainTableView_->setDelegate(std::dynamic_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    mainTableView_->setDataSource(std::dynamic_pointer_cast<kit::TableViewDataSource>(shared_from_this()));
    mainTableView_->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
  }
  return mainTableView_;
}

// Inside a navigation controller the progress display covers the bar as well. Showing and hiding
// both ask here for the view.
kit::ViewPtr AnswerAskViewController::hudHost() {
  auto nav = navigationController();
  return nav ? nav->view() : view();
}

// --- Lifecycle ---

void AnswerAskViewController::loadView() {
  SendMessageBaseViewController::loadView();
  view()->setBackgroundColor(kit::Color::whiteColor());
  view()->addSubview(mainTableView());
}

void AnswerAskViewController::viewDidLoad() {
  SendMessageBaseViewController::viewDidLoad();
  std::weak_ptr<AnswerAskViewController> weak = weakAs<AnswerAskViewController>();

  auto header = kit::RefreshHeader::addToScrollView(mainTableView(), [weak] {
    if (auto self = weak.lock()) self->loadMoreData();
  });
  header->setPullText("下拉加载更多消息");
  header->setReleaseText("松开立即加载");

  // This handler is a member of the screen itself, so a strong capture would keep the screen alive
  // for good. The scroll position is left alone on a switch, and loadDataEnd hides the progress
  // display put up here.
  reloadMessageListHandler = [weak](bool personalRecords) {
    auto self = weak.lock();
    if (!self) return;
    self->mainMessageModel()->messageType = personalRecords ? 0 : 1;
    kit::ProgressHUD::showHUDAddedTo(self->hudHost(), true);
    self->loadMessageForFirstBatchAndGotoBottom(false);
  };
  sendMessageButtonActionHandler = [weak](const kit::OptError&, const std::optional<std::string>& text) {
    auto self = weak.lock();
    if (!self) return;
    auto model = self->mainMessageModel();
    model->messageContent = text;
    // The model holds the screen until it has answered.
    model->sendMessageWithFinishedBlock([self](const kit::OptError& error) {
      // A refused or failed send shows nothing; the text stays to be sent again.
      if (error) return;
      // The sent message is not added to the list by hand: the first batch is fetched again and
      // the table scrolls to its end.
      self->resetSendViewWithSucceedFlag(true);
      self->loadMessageForFirstBatchAndGotoBottom(true);
    });
  };

  // A model that already holds messages is shown as it is, without a fetch.
  if (mainMessageModel()->cachedMessageList.empty()) {
    kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
    loadMessageForFirstBatchAndGotoBottom(true);
  }

  // With a job number at hand the title is set at once: "1024" gives "医生1024". A doctor carrying
  // only its id is fetched first, and without a doctor the title stays untouched.
  if (doctorModel_ && doctorModel_->jobNumber && !doctorModel_->jobNumber->empty()) {
    setTitle("医生" + *doctorModel_->jobNumber);
  } else if (doctorModel_) {
    doctorModel_->fetchDoctorDetailWithFinishedBlock([weak](const kit::OptError& error) {
      auto self = weak.lock();
      if (!self) return;
      if (error) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
      else self->setTitle("医生" + self->doctorModel_->jobNumber.value_or(""));
    });
  }

  auto center = kit::NotificationCenter::defaultCenter();
  center->addObserver(this, kReceivedNewChartMessageNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->receivedNewMessageNotification(n);
  });
  center->addObserver(this, kit::KeyboardDidChangeFrameNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->keyboardDidFrameChangedNotification(n);
  });
}

void AnswerAskViewController::viewDidAppear(bool animated) {
  SendMessageBaseViewController::viewDidAppear(animated);
  // Does nothing while the list is empty; the first fetch then scrolls by itself when it arrives.
  scrollMainTableViewToBottom(true);
}

void AnswerAskViewController::viewDidDisappear(bool animated) {
  SendMessageBaseViewController::viewDidDisappear(animated);
  // Once gone from sight, the screen no longer follows messages or the keyboard's frame.
  auto center = kit::NotificationCenter::defaultCenter();
  center->removeObserver(this, kReceivedNewChartMessageNotification);
  center->removeObserver(this, kit::KeyboardDidChangeFrameNotification);
}

// --- Loading ---

void AnswerAskViewController::loadMessageForFirstBatchAndGotoBottom(bool goToBottom) {
  auto self = sharedAs<AnswerAskViewController>();
  // The reply holds the screen, so its view can still be used for an error message. A stale reply
  // shows no message but still ends the loading.
  mainMessageModel()->fetchMessageListForFirstTimeWithFinishedBlock([self, goToBottom](const kit::OptError& error) {
    if (error) {
      if (!kit::isStaleReply(error)) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    } else {
      std::weak_ptr<AnswerAskViewController> weak = self;
      // The reload comes before the scroll because the table must know the new rows first. This
      // block is queued ahead of the one from loadDataEnd, and holds the screen only weakly.
      kit::dispatchMain([weak, goToBottom] {
        auto self = weak.lock();
        if (!self) return;
        self->mainTableView()->reloadData();
        if (goToBottom) self->scrollToBottom();
      });
    }
    self->loadDataEnd();
  });
}

void AnswerAskViewController::loadMoreData() {
  auto self = sharedAs<AnswerAskViewController>();
  mainMessageModel()->loadMoreHistoryMessageListWithFinishedBlock([self](const kit::OptError& error) {
    // A stale reply falls through both branches: no message and no reload. After a good one
    // nothing scrolls to the bottom, since the reader is looking at older messages.
    if (error && !kit::isStaleReply(error))
      kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    else if (!error) self->mainTableView()->reloadData();
    self->loadDataEnd();
  });
}

void AnswerAskViewController::loadDataEnd() {
  std::weak_ptr<AnswerAskViewController> weak = weakAs<AnswerAskViewController>();
  // Hides every progress display at once, since the record switch can put up another before the
  // first fetch has answered.
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
    if (auto header = kit::RefreshHeader::headerOf(*self->mainTableView())) header->endRefreshing();
  });
}

// The table refuses a row it does not have (yet), and then nothing scrolls.
void AnswerAskViewController::scrollToBottom() {
  const auto& list = mainMessageModel()->cachedMessageList;
  if (list.empty()) return;
  // The last row is the count less one: five messages scroll to row 4. An empty list would give
  // -1, hence the return above.
  mainTableView()->scrollToRowAtIndexPath({0, static_cast<long>(list.size()) - 1}, kit::TableViewScrollPosition::Bottom,
                                          true);
}

void AnswerAskViewController::scrollMainTableViewToBottom(bool animated) {
  const auto& list = mainMessageModel()->cachedMessageList;
  if (list.empty()) return;
  mainTableView()->scrollToRowAtIndexPath({0, static_cast<long>(list.size()) - 1}, kit::TableViewScrollPosition::Bottom,
                                          animated);
}

// --- Notifications ---

void AnswerAskViewController::receivedNewMessageNotification(const kit::Notification& notification) {
  const kit::Value* sender = kit::find(notification.userInfo, "senderId");
  // Formatting the value lets an id sent as a number match one kept as text: 57 equals "57".
  // Without a sender the text is "(null)", which matches no numeric id.
  const std::string senderId = sender ? kit::format("%@", *sender) : "(null)";
  if (!doctorModel_ || !doctorModel_->doctorId) return;
  if (NSStringAddition::isCaseInsensitiveEqualToString(*doctorModel_->doctorId, senderId))
    loadMessageForFirstBatchAndGotoBottom(true);
}

void AnswerAskViewController::keyboardDidFrameChangedNotification(const kit::Notification& notification) {
  // With a view of 504 points and a keyboard of 216 the table gets 504 - 216 - 44 = 244. The
  // scroll has to follow the resize, so that the last message ends up above the keyboard.
  setHeight(*mainTableView(), view()->frame().height() - keyboardHeightOf(notification) - 44);
  scrollMainTableViewToBottom(false);
}

void AnswerAskViewController::keyboardDidHiddenNotification(const kit::Notification& notification) {
  SendMessageBaseViewController::keyboardDidHiddenNotification(notification);
  auto table = mainTableView();
  const double height = view()->frame().height() - 44;
  // The block holds the table itself and a height worked out beforehand, so it does not depend on
  // the screen.
  kit::View::animateWithDuration(0.25, [table, height] { setHeight(*table, height); });
}

// --- Table ---

bool AnswerAskViewController::isDoctorReplyMessage(const KSMessageDetailModel& message) {
  const auto& doctor = mainMessageModel()->talkedToDoctor;
  const int64_t doctorId = doctor && doctor->doctorId ? kit::integerOfText(*doctor->doctorId) : 0;
  // Both the type and the id must match. For doctor 12, a "doc" message from "12" is a reply,
  // while one from "13" gets the cell for sent messages. Ids are compared as integers, so "012"
  // and "12" are the same.
  return message.senderType == "doc" && message.senderId && kit::integerOfText(*message.senderId) == doctorId;
}

long AnswerAskViewController::numberOfRowsInSection(kit::TableView&, long section) {
  return section == 0 ? static_cast<long>(mainMessageModel()->cachedMessageList.size()) : 0;
}

double AnswerAskViewController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  const auto& list = mainMessageModel()->cachedMessageList;
  // The cast turns a negative row into a huge number, so this one test covers both ends. A row
  // outside the list, like a message without a bubble size, gets the table's own row height.
  if (static_cast<size_t>(indexPath.row) >= list.size()) return table.rowHeight();
  const auto& size = list[static_cast<size_t>(indexPath.row)]->bubbleMessageSizeValue;
  return size ? size->height : table.rowHeight();
}

std::shared_ptr<kit::TableViewCell> AnswerAskViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                   const kit::IndexPath& indexPath) {
  // Unlike the height above, a row outside the list throws here, so the table has to be reloaded
  // whenever the list gets shorter.
  const auto& message = mainMessageModel()->cachedMessageList.at(static_cast<size_t>(indexPath.row));
  // Set before the message reaches the cell, so that the cell finds the doctor on it.
  message->talkedToDoctor = mainMessageModel()->talkedToDoctor;
  // A class registered under either identifier has to derive from ContentTableViewCell, because
  // the result of the cast is used at once.
  auto cell = std::dynamic_pointer_cast<ContentTableViewCell>(table.dequeueReusableCellWithIdentifier(
      isDoctorReplyMessage(*message) ? kReceivedContentCellReuseIdentifier : kSendContentCellReuseIdentifier,
      indexPath));
  cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  cell->setMessageModel(message);
  return cell;
}
