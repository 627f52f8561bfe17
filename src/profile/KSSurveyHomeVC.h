#pragma once
// The three survey containers: each is the initial scene of its storyboard
// and holds its pages as embedded children, page i in container view i+1.
// It shows one page at a time and, when the survey's last page submits,
// collects every page's answers, warns about unanswered questions and
// uploads the survey.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/value.h"
#include "profile/KSCompleteProfileCommonTVC.h"
#include "profile/KSCompleteProfileModel.h"

// What the three containers share.
class KSSurveyHomeVC : public KSEdgePanAbleViewController, public KSSurveyPageSwitching {
 public:
  using FinishedBlock = std::function<void(const kit::OptError& error)>;

  KSSurveyHomeVC();

  // Made on first use.
  const std::shared_ptr<KSCompleteProfileModel>& uploadModel();
  void setUploadModel(std::shared_ptr<KSCompleteProfileModel> m) { uploadModel_ = std::move(m); }
  // containerView1... in order (those the storyboard connected).
  std::vector<kit::ViewPtr> containerViews() const;

  void didReceiveMemoryWarning() override { KSEdgePanAbleViewController::didReceiveMemoryWarning(); }
  // A 0.15 s fade over the container, only the page's container view
  // shown, and the page told it has moved here.
  void bringChildViewControllerToFrontForIndex(long index) override;
  // Collects, warns and uploads. The block gets nothing on success, the
  // "NODATA" error 10086 when the member goes back to complete the survey,
  // or the upload's error.
  void submitPersonalProfileDataWithFinishedBlock(FinishedBlock finishedBlock) override;

  // The upper-case question codes every upload of the survey lists.
  virtual kit::Value surveyQuestionCodes() const = 0;

 protected:
  // The alert's message for the unanswered numbers ("3,7").
  virtual std::string unansweredMessage(const std::string& numbers) const = 0;
  // Called after reading a page's answer-result dictionary.
  virtual void didCollectAnswersOfPage(KSCompleteProfileCommonTVC&) {}
  // The upload step with the collected answers.
  virtual void uploadCollectedAnswers(kit::Value answers, FinishedBlock finishedBlock) = 0;

 private:
  std::shared_ptr<KSCompleteProfileModel> uploadModel_;
  kit::ViewPtr containerView1_, containerView2_, containerView3_, containerView4_, containerView5_;
};

class KSPersonalInfoHomeVC : public KSSurveyHomeVC {
 public:
  void viewDidLoad() override;
  void willMoveToParentViewController(kit::ViewController* parent) override {
    KSSurveyHomeVC::willMoveToParentViewController(parent);
  }
  void didMoveToParentViewController(kit::ViewController* parent) override {
    KSSurveyHomeVC::didMoveToParentViewController(parent);
  }
  // The member's name and birthday first (API 38) when there are any,
  // whatever its outcome then the answers; a failed update is kept for
  // lastProfileUpdateError.
  void uploadDataWithAnswers(kit::Value answers, kit::Value userInfoDict, FinishedBlock completionHandler);
  kit::Value surveyQuestionCodes() const override;
  // The error of the last profile update, if it failed.
  const kit::OptError& lastProfileUpdateError() const override { return lastProfileUpdateError_; }

 protected:
  std::string unansweredMessage(const std::string& numbers) const override;
  void didCollectAnswersOfPage(KSCompleteProfileCommonTVC& page) override;
  void uploadCollectedAnswers(kit::Value answers, FinishedBlock finishedBlock) override;

 private:
  kit::Value userInfoDict_ = kit::Value::object();
  kit::OptError lastProfileUpdateError_;
};

// The living habits and the family history: the answers alone are uploaded,
// and the first page shows at once.
class KSAnswersSurveyHomeVC : public KSSurveyHomeVC {
 public:
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override {
    KSSurveyHomeVC::didMoveToParentViewController(parent);
  }
  void uploadDataWithAnswers(kit::Value answers, FinishedBlock completionHandler);

 protected:
  void uploadCollectedAnswers(kit::Value answers, FinishedBlock finishedBlock) override {
    uploadDataWithAnswers(std::move(answers), std::move(finishedBlock));
  }
};

class KSLivingHabitInfoHomeVC : public KSAnswersSurveyHomeVC {
 public:
  kit::Value surveyQuestionCodes() const override;

 protected:
  std::string unansweredMessage(const std::string& numbers) const override;
};

class KSFamilyHistoricalInfoHomeVC : public KSAnswersSurveyHomeVC {
 public:
  kit::Value surveyQuestionCodes() const override;

 protected:
  std::string unansweredMessage(const std::string& numbers) const override;
};
