#pragma once
// The questionnaires on screen: a signed-in member, the fake server
// answering each saved-answer request by its question code, and one survey
// (or the complete-profile home) in a window.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "profile/KSSurveyHomeVC.h"
#include "shell/KSAppDelegate.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace kstest {

class ProfileTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1024");
    user->accountCode = kit::Value("KS0001");
    user->loginName = kit::Value("13800138000");
    // The application's look (its green bars), as the member sees these screens.
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    ui = std::make_unique<UIDriver>();
    // Saved answers by lower-case question code; none unless a test says so.
    server->setResponder(pathOf(Api::QuestionnaireAnswers), [this](const RecordedRequest& request) {
      std::lock_guard lock(savedMutex);
      auto it = saved.find(request.field("questionCode"));
      return FakeReply::envelope(true, nullptr, it == saved.end() ? kit::Value::array() : it->second);
    });
  }
  void TearDown() override {
    settle();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    stage.reset();
    ui.reset();
    delegate.reset();
    CoreTest::TearDown();
  }

  static kit::Value record(const std::string& code, const std::string& answer) {
    return kit::Value{{"optionCode", code}, {"answer", answer}};
  }
  // The member's saved answers of one question.
  void saveAnswers(const std::string& questionCode, kit::Value records) {
    std::lock_guard lock(savedMutex);
    saved[questionCode] = std::move(records);
  }

  // A survey from its storyboard, shown the way the complete-profile home
  // shows it: 40 points below the top of a screen in a navigation
  // controller, its pages fetching their saved answers as they appear.
  // A small height leaves most rows out of sight.
  template <class Survey>
  std::shared_ptr<Survey> openSurvey(const std::string& storyboard, double height = 0) {
    kit::OptError error;
    auto sb = kit::Storyboard::storyboardWithName(storyboard, &error);
    EXPECT_TRUE(sb) << (error ? error->failureReason : "");
    auto survey = std::dynamic_pointer_cast<Survey>(sb ? sb->instantiateInitialViewController(&error) : nullptr);
    EXPECT_TRUE(survey) << (error ? error->failureReason : "");
    if (!survey) return nullptr;
    stage = std::make_shared<KSEdgePanAbleViewController>();
    stage->setTitle("完善资料");
    stage->addChildViewController(survey);
    stage->view()->addSubview(survey->view());
    survey->view()->setFrame({0, 40, 320, height > 0 ? height : stage->view()->bounds().height() - 104});
    survey->didMoveToParentViewController(stage.get());
    nav = std::make_shared<kit::NavigationController>(stage);
    kit::setRootViewController(ui->windowPtr(), nav);
    settle();
    fastForwardBy(1);
    return survey;
  }

  // One page of a newly opened survey, brought to the front.
  template <class Survey, class Page>
  std::shared_ptr<Page> openPageOf(const std::string& storyboard, size_t index, double height = 0) {
    auto survey = openSurvey<Survey>(storyboard, height);
    if (!survey) return nullptr;
    survey->bringChildViewControllerToFrontForIndex(static_cast<long>(index));
    fastForwardBy(0.3);
    return pageOf<Page>(survey, index);
  }
  // The answer a page sends under a code ("<none>" when it sends none).
  static std::string answerIn(KSCompleteProfileCommonTVC& page, const std::string& code) {
    kit::Value result = page.answerResultDict();
    for (auto& r : result[kUploadQuestionIndexsKey])
      if (r["optionCode"] == code) return r["answer"].get<std::string>();
    return "<none>";
  }

  template <class Page>
  std::shared_ptr<Page> pageOf(const kit::ViewControllerPtr& survey, size_t index) {
    const auto& children = survey->childViewControllers();
    return index < children.size() ? std::dynamic_pointer_cast<Page>(children[index]) : nullptr;
  }

  // Taps a page's button in a row, scrolling the row into sight first.
  void tapOption(KSCompleteProfileCommonTVC& page, long row, int tag, long section = 0) {
    auto table = page.tableView();
    table->scrollToRowAtIndexPath(kit::IndexPath::indexPathForRow(row, section), kit::TableViewScrollPosition::Middle,
                                  false);
    table->layoutIfNeeded();
    ui->tap(page.buttonInRow(row, tag, section));
    fastForwardBy(0.3);
  }
  // Scrolls the page's table to its last row, out of sight of the first.
  void scrollToEnd(KSCompleteProfileCommonTVC& page) {
    auto table = page.tableView();
    long sections = table->numberOfSections();
    long rows = table->numberOfRowsInSection(sections - 1);
    table->scrollToRowAtIndexPath(kit::IndexPath::indexPathForRow(rows - 1, sections - 1),
                                  kit::TableViewScrollPosition::Bottom, false);
    table->layoutIfNeeded();
  }
  static double rowHeight(KSCompleteProfileCommonTVC& page, long row, long section = 0) {
    return page.tableView()->rectForRowAtIndexPath(kit::IndexPath::indexPathForRow(row, section)).height();
  }
  static kit::Value records(KSCompleteProfileCommonTVC& page) {
    return page.answerResultDict()[kUploadQuestionIndexsKey];
  }
  static kit::Value unanswered(KSCompleteProfileCommonTVC& page) {
    return page.answerResultDict()[kErrorQuestionIndexsKey];
  }
  // The codes of a page's records, in order.
  static std::vector<std::string> codes(KSCompleteProfileCommonTVC& page) {
    std::vector<std::string> out;
    for (auto& r : records(page)) out.push_back(r["optionCode"].get<std::string>());
    return out;
  }

  // A page's edge case: taps on its buttons as the member makes them,
  // texts typed into its fields, and the records and unanswered numbers
  // expected out.
  struct Tap {
    long row;
    int tag;
    long section = 0;
  };
  template <class Page>
  struct PageCase {
    std::string name;
    std::vector<Tap> taps;
    std::function<void(Page&)> fill;
    std::vector<std::string> codes;
    std::vector<long> unanswered;
  };
  // Runs every case on a fresh survey, once in full height and once with
  // the rows the answers come from scrolled out of sight.
  template <class Survey, class Page>
  void runCases(const std::string& storyboard, size_t pageIndex, const std::vector<PageCase<Page>>& cases) {
    for (bool scrolled : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (scrolled ? " (scrolled)" : ""));
        auto survey = openSurvey<Survey>(storyboard, scrolled ? 120 : 0);
        ASSERT_TRUE(survey);
        survey->bringChildViewControllerToFrontForIndex(static_cast<long>(pageIndex));
        fastForwardBy(0.3);
        auto page = pageOf<Page>(survey, pageIndex);
        ASSERT_TRUE(page);
        for (const auto& t : c.taps) tapOption(*page, t.row, t.tag, t.section);
        if (c.fill) c.fill(*page);
        if (scrolled) scrollToEnd(*page);
        EXPECT_EQ(codes(*page), c.codes);
        std::vector<long> numbers;
        for (auto& n : unanswered(*page)) numbers.push_back(static_cast<long>(kit::integerValue(n)));
        EXPECT_EQ(numbers, c.unanswered);
      }
    }
  }

  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<KSAppDelegate> delegate;
  std::shared_ptr<KSEdgePanAbleViewController> stage;
  std::shared_ptr<kit::NavigationController> nav;
  std::mutex savedMutex;
  std::map<std::string, kit::Value> saved;
};

}  // namespace kstest
