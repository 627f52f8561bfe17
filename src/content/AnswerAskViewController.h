#pragma once
// The question-and-answer conversation with one doctor: the messages in a
// chat-like table (the doctor's replies on the left, everything else on the
// right, each with its time and an avatar) above the compose bars. Pulled
// down it loads older messages; the record switch chooses between the
// member's own conversation and all of the doctor's messages; a new message
// from this doctor reloads it while it is open.
#include <memory>

#include "content/ContentTableViewCell.h"
#include "content/KSMessageDetailModel.h"
#include "content/SendMessageBaseViewController.h"
#include "core/KSMedicalDoctorModel.h"
#include "kit/views/table_view.h"

// Posted by the application delegate, without object, when a doctor's
// message arrives while the application runs; the user information is the
// push payload (its "senderId" is the sending doctor's id).
inline constexpr const char* kReceivedNewChartMessageNotification = "kReceivedNewChartMessageNotification";

class AnswerAskViewController : public SendMessageBaseViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate {
 public:
  // The doctor may carry only its id.
  static std::shared_ptr<AnswerAskViewController> initWithTalkedWithDoctor(
      std::shared_ptr<KSMedicalDoctorModel> doctor);
  ~AnswerAskViewController() override;

  const std::shared_ptr<KSMedicalDoctorModel>& doctorModel() const { return doctorModel_; }
  const std::shared_ptr<KSMedicalDoctorModel>& talkedWithDoctor() const { return doctorModel_; }
  const std::shared_ptr<kit::TableView>& mainTableView();
  const std::shared_ptr<KSMessageDetailModel>& mainMessageModel();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void keyboardDidHiddenNotification(const kit::Notification& notification) override;
  void keyboardDidFrameChangedNotification(const kit::Notification& notification);
  void receivedNewMessageNotification(const kit::Notification& notification);

  bool isDoctorReplyMessage(const KSMessageDetailModel& message);
  void loadMessageForFirstBatchAndGotoBottom(bool goToBottom);
  void loadMoreData();
  void loadDataEnd();
  void scrollToBottom();
  void scrollMainTableViewToBottom(bool animated);

  long numberOfRowsInSection(kit::TableView& table, long section) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;

 private:
  kit::ViewPtr hudHost();
  std::shared_ptr<KSMedicalDoctorModel> doctorModel_;
  std::shared_ptr<kit::TableView> mainTableView_;
  std::shared_ptr<KSMessageDetailModel> mainMessageModel_;
};
