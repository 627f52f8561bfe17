// The three questionnaires against the local service: every question of a
// survey answered on its pages, the survey submitted by its container (API
// 38 for the name and birthday, API 22 for the answers), and the saved
// answers fetched back by the answer model (API 21).
#include <gtest/gtest.h>

#include <map>

#include "contract_test.h"
#include "core/KSEdgePanAbleViewController.h"
#include "core/KSUserModel.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/net/http_client.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "profile/KSCompleteProfileCommonTVC.h"
#include "profile/KSCompleteProfileModel.h"
#include "profile/KSFamilyHistoricalInfoPages.h"
#include "profile/KSLivingHabitInfoPages.h"
#include "profile/KSPersonalInfoPages.h"
#include "profile/KSProfileClasses.h"
#include "profile/KSSurveyHomeVC.h"
#include "ui/alert_driver.h"
#include "ui/ui_driver.h"

namespace {

// Drives the real survey screens, so each test needs a window as well as the service and the
// signed-in member that the base fixture provides. The profile classes are registered before a
// storyboard is opened, as its controllers are built from it at run time.
class ContractProfileTest : public kstest::ContractTest {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    KSRegisterProfileClasses();
    ui = std::make_unique<kstest::UIDriver>();
  }
  void TearDown() override {
    // The order matters: pending work runs out while the controllers still exist, the window lets
    // go of its root, then nav and stage are released. The window belongs to ui, so ui goes after
    // them, and the service's own teardown comes last.
    settle();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    stage.reset();
    ui.reset();
    ContractTest::TearDown();
  }

  // A survey from its storyboard in a screen of a navigation controller,
  // its pages having fetched the member's saved answers.
  std::shared_ptr<KSSurveyHomeVC> openSurvey(const std::string& storyboard) {
    kit::OptError error;
    auto sb = kit::Storyboard::storyboardWithName(storyboard, &error);
    EXPECT_TRUE(sb) << (error ? error->failureReason : "");
    auto survey =
        std::dynamic_pointer_cast<KSSurveyHomeVC>(sb ? sb->instantiateInitialViewController(&error) : nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and null is returned. The caller has to assert on the result before it uses it.
    EXPECT_TRUE(survey);
    if (!survey) return nullptr;
    stage = std::make_shared<KSEdgePanAbleViewController>();
    stage->addChildViewController(survey);
    stage->view()->addSubview(survey->view());
    // The survey starts 40 below the top and is 104 shorter than its stage, which leaves 64 free
    // at the bottom: a stage 568 high gives a survey 464 high that ends at 504.
    survey->view()->setFrame({0, 40, 320, stage->view()->bounds().height() - 104});
    survey->didMoveToParentViewController(stage.get());
    nav = std::make_shared<kit::NavigationController>(stage);
    kit::setRootViewController(ui->windowPtr(), nav);
    for (size_t i = 0; i < survey->childViewControllers().size(); ++i) showPage(*survey, i);
    return survey;
  }
  // Brings one page to the front and gives its requests time to end. The 0.3 seconds are
  // fast-forwarded first, so that work started by a timer within them is in flight before the
  // active requests are counted; the second settle runs what the replies set off.
  void showPage(KSSurveyHomeVC& survey, size_t index) {
    survey.bringChildViewControllerToFrontForIndex(static_cast<long>(index));
    settle();
    fastForwardBy(0.3);
    waitFor([] { return kit::HttpClient::shared()->activeCount() == 0; });
    settle();
  }
  std::shared_ptr<KSCompleteProfileCommonTVC> page(KSSurveyHomeVC& survey, size_t index) {
    // An index past the last page throws from at(), and a page of another class comes back as
    // null.
    return std::dynamic_pointer_cast<KSCompleteProfileCommonTVC>(survey.childViewControllers().at(index));
  }

  // Walks the view tree depth first and appends to both vectors, so the caller passes empty ones
  // for each cell. Buttons with tags below 100 or from 10000 on are left out, since the grouping
  // by tag / 100 is meant for option buttons.
  static void collect(const kit::ViewPtr& view, std::vector<kit::ButtonPtr>& buttons,
                      std::vector<kit::ViewPtr>& inputs) {
    if (auto b = std::dynamic_pointer_cast<kit::Button>(view); b && b->tag() >= 100 && b->tag() < 10000)
      buttons.push_back(b);
    if (std::dynamic_pointer_cast<kit::TextField>(view) || std::dynamic_pointer_cast<kit::TextView>(view))
      inputs.push_back(view);
    for (const auto& sub : view->subviews()) collect(sub, buttons, inputs);
  }

  // Answers every question of every page as a member would: in each row the
  // first option of every group of option buttons (tags 100·n + k) and a
  // text in every empty field.
  void answerEverything(KSSurveyHomeVC& survey) {
    for (size_t p = 0; p < survey.childViewControllers().size(); ++p) {
      showPage(survey, p);
      auto pg = page(survey, p);
      auto table = pg->tableView();
      // Both loop bounds are read again on each pass, so a row that an earlier answer adds further
      // down is still visited.
      for (long s = 0; s < table->numberOfSections(); ++s)
        for (long r = 0; r < table->numberOfRowsInSection(s); ++r) {
          // The row is scrolled into view and laid out before its cell is asked for. A row that
          // still has no cell is skipped.
          table->scrollToRowAtIndexPath(kit::IndexPath::indexPathForRow(r, s), kit::TableViewScrollPosition::Middle,
                                        false);
          table->layoutIfNeeded();
          auto cell = pg->cellForRow(r, s);
          if (!cell) continue;
          std::vector<kit::ButtonPtr> buttons;
          std::vector<kit::ViewPtr> inputs;
          collect(cell, buttons, inputs);
          std::map<int, int> firstOfGroup;
          for (const auto& b : buttons) {
            // The group is the tag without its last two digits. Tags 102, 101 and 201 give group 1
            // with 101 and group 2 with 201; taking the minimum makes the result independent of
            // the order in which the subviews were found.
            auto [it, fresh] = firstOfGroup.emplace(b->tag() / 100, b->tag());
            if (!fresh) it->second = std::min(it->second, b->tag());
          }
          for (const auto& [group, tag] : firstOfGroup) {
            // An option that is already selected, for example from the saved answers, is not
            // tapped again.
            if (pg->isSelectedInRow(r, tag, s)) continue;
            // The button is looked up again by row and tag instead of being taken from the
            // collected ones, so a tap that rebuilds the cell does not leave the next tap on an
            // outdated view.
            ui->tap(pg->buttonInRow(r, tag, s));
            fastForwardBy(0.3);
          }
          // A field in a folded row is no question of its own.
          if (cell->bounds().height() <= 0) continue;
          for (const auto& input : inputs) {
            // An input is one of the two kinds, so one of these casts gives null. Text that is
            // already there is kept; only empty fields get a "1".
            auto field = std::dynamic_pointer_cast<kit::TextField>(input);
            auto text = std::dynamic_pointer_cast<kit::TextView>(input);
            if (field && field->text().empty()) field->setText("1");
            if (text && text->text().empty()) text->setText("1");
          }
          ui->window().endEditing(true);
          fastForwardBy(0.5);
        }
    }
  }
  // The display numbers of the survey's unanswered questions, page by page.
  std::vector<long> unanswered(KSSurveyHomeVC& survey) {
    std::vector<long> out;
    for (size_t p = 0; p < survey.childViewControllers().size(); ++p) {
      // The result is computed anew for each page, so this can be called again after more
      // questions are answered. An empty vector means that no page reports an open question.
      const kit::Value result = page(survey, p)->answerResultDict();
      for (const auto& n : result[kErrorQuestionIndexsKey]) out.push_back(static_cast<long>(kit::integerValue(n)));
    }
    return out;
  }
  kit::Value answersOf(KSSurveyHomeVC& survey) {
    // Joins the upload entries of the pages into one flat array in page order, the form in which
    // the test compares them with the saved ones.
    kit::Value all = kit::Value::array();
    for (size_t p = 0; p < survey.childViewControllers().size(); ++p) {
      const kit::Value result = page(survey, p)->answerResultDict();
      for (const auto& r : result[kUploadQuestionIndexsKey]) all.push_back(r);
    }
    return all;
  }
  // The saved answers of the codes, fetched by the answer model.
  kit::Value fetched(const std::vector<std::string>& codes, kit::OptError* error = nullptr) {
    auto model = std::make_shared<KSCompleteProfileModel>();
    kit::Value answers;
    // await keeps the error alone, so the answers are put aside before done ends the wait. A
    // failure is not reported here: a caller that cares passes `error`, any other sees it in the
    // answers it gets.
    auto e = await([&](auto done) {
      model->fetchProfileWithQuestionId(codes, [&answers, done](const kit::OptError& e, const kit::Value& a) {
        answers = a;
        done(e);
      });
    });
    if (error) *error = e;
    return answers;
  }

  // TearDown releases these explicitly, because the order of release and the emptied window
  // matter.
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<KSEdgePanAbleViewController> stage;
  std::shared_ptr<kit::NavigationController> nav;
};

struct Survey {
  const char* storyboard;
  std::vector<std::string> codes;  // as the answer fetch sends them
};

TEST_F(ContractProfileTest, EverySurveyAnsweredCompletelyIsSavedAndFetchedBack) {
  const Survey surveys[] = {
      {"KSPersonalInfoHomeVC", {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12"}},
      {"KSLivingHabitInfoHomeVC", {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11"}},
      {"KSFamilyHistoricalInfoHomeVC", {"f1", "f2"}},
  };
  // The surveys run one after the other for the same member. openSurvey replaces stage and nav
  // each time, so TearDown has just the last pair to release.
  for (const auto& s : surveys) {
    SCOPED_TRACE(s.storyboard);
    auto survey = openSurvey(s.storyboard);
    ASSERT_TRUE(survey);
    answerEverything(*survey);
    // Checked before the upload, so that a question the helper failed to answer shows up as its
    // number and not as a refusal or a short list later.
    EXPECT_EQ(unanswered(*survey), std::vector<long>{});
    const kit::Value answers = answersOf(*survey);
    // With no answers the comparison below would pass without having compared anything.
    ASSERT_FALSE(answers.empty());
    auto error = await([&](auto done) { survey->submitPersonalProfileDataWithFinishedBlock(done); });
    EXPECT_EQ(refusal(error), "<accepted>");
    while (kstest::visibleAlert()) {
      // Leaving the loop when no such button can be tapped keeps an unexpected alert from holding
      // the test here for good.
      if (!kstest::tapAlertButton("确定")) break;
      settle();
    }
    const kit::Value saved = fetched(s.codes);
    // Equal sizes together with the search below show that nothing was lost. The order of the
    // saved answers is left open, as each one is looked up by its option code and its text.
    EXPECT_EQ(saved.size(), answers.size());
    for (const auto& a : answers) {
      bool found = false;
      for (const auto& b : saved) found = found || (b["optionCode"] == a["optionCode"] && b["answer"] == a["answer"]);
      EXPECT_TRUE(found) << a.dump();
    }
  }
}

// Two refusals with the same code: a fetch for a question code x1, and an upload whose option code
// L1_1 is sent with the question list P1. Both go through the model directly, without a screen.
TEST_F(ContractProfileTest, RefusedCodesAndAnswers) {
  kit::OptError error;
  fetched({"x1"}, &error);
  EXPECT_EQ(refusal(error), "1001");
  auto model = std::make_shared<KSCompleteProfileModel>();
  EXPECT_EQ(refusal(await([&](auto done) {
              model->uploadUserAnswers(kit::Value::array({kit::Value{{"optionCode", "L1_1"}, {"answer", "从不锻炼"}}}),
                                       kit::Value::array({"P1"}), done);
            })),
            "1001");
}

}  // namespace
