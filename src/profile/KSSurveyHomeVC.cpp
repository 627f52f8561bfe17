/*
 * Runs a survey made of child pages: it shows one page at a time, gathers the answers of them all
 * and uploads them. Submission asks the pages in order, and when questions are unanswered it lets
 * the member choose between going back and submitting anyway. Subclasses supply the question
 * codes, the wording of the prompt and the upload itself. The personal survey also picks up
 * profile data while collecting and sends it ahead of the answers.
 */
#include "profile/KSSurveyHomeVC.h"

#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/views/animation.h"
#include "profile/KSPersonalInfoPages.h"
#include "ui/SimplifyAlertView.h"

KSSurveyHomeVC::KSSurveyHomeVC() {
  bindOutlet("containerView1", containerView1_);
  bindOutlet("containerView2", containerView2_);
  bindOutlet("containerView3", containerView3_);
  bindOutlet("containerView4", containerView4_);
  bindOutlet("containerView5", containerView5_);
}

// Created on first use and then kept, so later uploads from this container go through the same
// model.
const std::shared_ptr<KSCompleteProfileModel>& KSSurveyHomeVC::uploadModel() {
  if (!uploadModel_) uploadModel_ = std::make_shared<KSCompleteProfileModel>();
  return uploadModel_;
}

// Leaves out containers that were not connected, which closes the gap: with only containers 1 and
// 3 connected, container 3 gets index 1. Callers match these positions with the child controllers,
// so both must be in the same order.
std::vector<kit::ViewPtr> KSSurveyHomeVC::containerViews() const {
  std::vector<kit::ViewPtr> views;
  for (auto& v : {containerView1_, containerView2_, containerView3_, containerView4_, containerView5_})
    if (v) views.push_back(v);
  return views;
}

void KSSurveyHomeVC::bringChildViewControllerToFrontForIndex(long index) {
  const auto& children = childViewControllers();
  auto containers = containerViews();
  // Checked against both lists before anything is hidden, so a bad index leaves the current page
  // on screen.
  if (index < 0 || index >= static_cast<long>(children.size()) || index >= static_cast<long>(containers.size())) return;
  auto page = children[static_cast<size_t>(index)];
  auto transition = kit::Transition::make("fade", 0.15);
  transition->setRemovedOnCompletion(true);
  for (auto& container : containers) container->setHidden(true);
  containers[static_cast<size_t>(index)]->setHidden(false);
  view()->layer()->addAnimation(transition, "Change");
  // Sent at every switch, although the page is already a child, so a page is told each time it
  // comes to the front.
  page->didMoveToParentViewController(this);
}

void KSSurveyHomeVC::submitPersonalProfileDataWithFinishedBlock(FinishedBlock finishedBlock) {
  kit::Value answers = kit::Value::array();
  std::vector<long> unanswered;
  for (auto& child : childViewControllers()) {
    auto page = std::dynamic_pointer_cast<KSCompleteProfileCommonTVC>(child);
    // Children that are not questionnaire pages have no answers and are passed over.
    if (!page) continue;
    kit::Value result = page->answerResultDict();
    if (auto records = kit::find(result, kUploadQuestionIndexsKey); records && records->is_array())
      for (auto& r : *records) answers.push_back(r);
    if (auto numbers = kit::find(result, kErrorQuestionIndexsKey); numbers && numbers->is_array())
      for (auto& n : *numbers) unanswered.push_back(static_cast<long>(kit::integerValue(n)));
    // Must follow answerResultDict, because that call refreshes the userInfoDict the personal
    // survey copies here.
    didCollectAnswersOfPage(*page);
  }
  if (unanswered.empty()) {
    uploadCollectedAnswers(std::move(answers), std::move(finishedBlock));
    return;
  }
  std::string numbers;
  // The comma goes in front of every number but the first: 3 and 7 become "3,7".
  for (long n : unanswered) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
  // Nothing is under way while the member answers: a page's progress
  // overlay waits for the upload the member may still choose.
  std::vector<std::weak_ptr<kit::View>> busy;
  // Only views that really showed an overlay are remembered, so going on does not put one on a
  // page that had none. They are held weakly, so the open prompt does not keep them alive.
  for (auto& child : childViewControllers())
    if (child->isViewLoaded() && kit::ProgressHUD::hideAllHUDsForView(child->view(), false) > 0)
      busy.push_back(child->view());
  std::weak_ptr<KSSurveyHomeVC> weakSelf = sharedAs<KSSurveyHomeVC>();
  SimplifyAlertView::alertWithTitle(
      std::string(), unansweredMessage(numbers),
      [weakSelf, busy = std::move(busy), answers = std::move(answers),
       finishedBlock = std::move(finishedBlock)](long buttonIndex) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Button 1 is the one that submits despite the gaps. The other choice ends in the go-back
        // error code, which lets the caller tell a member who wants to continue answering from a
        // failed upload.
        if (buttonIndex == 1) {
          for (const auto& view : busy)
            if (auto shown = view.lock()) kit::ProgressHUD::showHUDAddedTo(shown, true);
          self->uploadCollectedAnswers(answers, finishedBlock);
        } else if (finishedBlock) {
          finishedBlock(kit::Error::make(kKSProfileNoDataErrorDomain, kKSProfileGoBackErrorCode));
        }
      },
      std::string("去完善"), std::vector<kit::Value>{kit::Value("继续提交")});
}

// --- Personal situation ---------------------------------------------------------

void KSPersonalInfoHomeVC::viewDidLoad() {
  KSSurveyHomeVC::viewDidLoad();
  // Uses the ordinary switch, so the first page also gets its parent notification on loading.
  bringChildViewControllerToFrontForIndex(0);
}

kit::Value KSPersonalInfoHomeVC::surveyQuestionCodes() const {
  // The last three are lower-case as the server has always received them.
  return kit::Value::array({"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "p10", "p11", "p12"});
}

std::string KSPersonalInfoHomeVC::unansweredMessage(const std::string& numbers) const {
  return "您有未完成的题目:" + numbers + "\n请完成题目后再次提交";
}

void KSPersonalInfoHomeVC::didCollectAnswersOfPage(KSCompleteProfileCommonTVC& page) {
  // The cast succeeds for the first page only; the other pages leave the stored data as it is.
  if (auto first = dynamic_cast<KSPersonalInfo_1_ViewController*>(&page)) userInfoDict_ = first->userInfoDict();
}

void KSPersonalInfoHomeVC::uploadCollectedAnswers(kit::Value answers, FinishedBlock finishedBlock) {
  uploadDataWithAnswers(std::move(answers), userInfoDict_, std::move(finishedBlock));
}

void KSPersonalInfoHomeVC::uploadDataWithAnswers(kit::Value answers, kit::Value userInfoDict,
                                                 FinishedBlock completionHandler) {
  // Cleared at the start of each attempt, so an error found here belongs to the latest one. It
  // also stays empty when there is no profile data to send.
  lastProfileUpdateError_.reset();
  if (!userInfoDict.is_object() || userInfoDict.empty()) {
    uploadModel()->uploadUserAnswers(answers, surveyQuestionCodes(), std::move(completionHandler));
    return;
  }
  std::weak_ptr<KSPersonalInfoHomeVC> weakSelf = sharedAs<KSPersonalInfoHomeVC>();
  // The answers are sent after the profile update has ended, whether or not it failed. The
  // completion handler is passed on to the answer upload, so a profile error is not reported
  // through it but is kept in lastProfileUpdateError_.
  KSUserModel::currentUser()->updateUserInfoWithAttributes(
      userInfoDict, [weakSelf, answers = std::move(answers),
                     completionHandler = std::move(completionHandler)](const kit::OptError& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->lastProfileUpdateError_ = error;
        self->uploadModel()->uploadUserAnswers(answers, self->surveyQuestionCodes(), completionHandler);
      });
}

// --- Living habits and family history ------------------------------------------------

void KSAnswersSurveyHomeVC::viewDidLoad() {
  // Sets the hidden flags directly, so no page gets the parent notification that the ordinary
  // switch sends.
  KSSurveyHomeVC::viewDidLoad();
  // Every container view but the first hidden, without animation.
  auto containers = containerViews();
  for (size_t i = 0; i < containers.size(); ++i) containers[i]->setHidden(i != 0);
}

void KSAnswersSurveyHomeVC::uploadDataWithAnswers(kit::Value answers, FinishedBlock completionHandler) {
  // These surveys carry no profile data, so the answers go straight to the model.
  uploadModel()->uploadUserAnswers(answers, surveyQuestionCodes(), std::move(completionHandler));
}

kit::Value KSLivingHabitInfoHomeVC::surveyQuestionCodes() const {
  return kit::Value::array({"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11"});
}

std::string KSLivingHabitInfoHomeVC::unansweredMessage(const std::string& numbers) const {
  // Worded as a question whether to submit, where the other two surveys ask the member to finish
  // first; the buttons are the same for all three.
  return "您有未完成的题目:" + numbers + "\n是否确认提交？";
}

kit::Value KSFamilyHistoricalInfoHomeVC::surveyQuestionCodes() const { return kit::Value::array({"F1", "F2"}); }

std::string KSFamilyHistoricalInfoHomeVC::unansweredMessage(const std::string& numbers) const {
  return "您有未完成的题目:" + numbers + "\n请完成题目后再次提交";
}
