/*
 * These tests drive the whole doctors tab against a fake server: the directory with its pages, the
 * two special doctors above it, the filter, messages, logout and the release of its screens. The
 * applying doctor is shown in the table's own header and the personal doctor in the header of
 * section 0; both are held by KSUserModel::currentUser(), while the directory's doctors are in the
 * tab's dataSource. Each appearance loads these three again, so a reply has to be set before the
 * tab opens or reappears. Tests that count requests clear the record just before the step they
 * measure.
 */
#include <gtest/gtest.h>

#include "content/AnswerAskViewController.h"
#include "content/KSDoctorDetailViewController.h"
#include "doctor_screen_test.h"
#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/animation.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::contentPage;
using kstest::doctorRecord;
using kstest::FakeReply;

class KSHealthDoctorTableViewControllerTest : public kstest::DoctorScreenTest {
 protected:
  size_t requestsTo(Api api) { return server->requestsTo(pathOf(api)).size(); }
  std::shared_ptr<kit::TableView> table() { return doctorsTab()->tableView(); }
  std::shared_ptr<KSNormalDoctorCell> row(long r) {
    return std::dynamic_pointer_cast<KSNormalDoctorCell>(table()->cellForRowAtIndexPath({0, r}));
  }
  // Taps the filter's row that shows the text.
  bool pick(const std::string& text) {
    // The text belongs to a label, so the loop climbs from it to the cell that contains it and
    // taps that. If the text is not found the loop does not run at all; if it is outside a cell
    // the climb ends at the top. Both are recorded as a failure.
    for (kit::ViewPtr v = ui->findByText(text); v; v = v->superview())
      if (auto cell = std::dynamic_pointer_cast<kit::TableViewCell>(v)) return ui->tap(cell);
    ADD_FAILURE() << "no row shows " << text;
    return false;
  }
  // Posts as the app's own senders would and waits until the tab has dealt with it, so callers can
  // check the rows at once.
  void post(const char* name, Value userInfo = nullptr) {
    kit::NotificationCenter::defaultCenter()->postNotificationName(name, nullptr, std::move(userInfo));
    finish();
  }
};

TEST_F(KSHealthDoctorTableViewControllerTest, EachAppearanceLoadsBothDoctorsAndPageOne) {
  answerDirectory(doctorsFrom(1, 3));
  openTab();
  // One request of each kind for the first appearance. After the second the three doctor requests
  // stand at 2 and the specialties still at 1.
  EXPECT_EQ(requestsTo(Api::DoctorSpecialties), 1u);
  EXPECT_EQ(requestsTo(Api::PersonalDoctor), 1u);
  EXPECT_EQ(requestsTo(Api::DoctorList), 1u);
  EXPECT_EQ(requestsTo(Api::ApplyingDoctor), 1u);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table()->rowHeight(), 70);
  EXPECT_EQ(table()->frame(), (kit::Rect{0, 0, 320, 568 - 112}));
  EXPECT_EQ(doctorsTab()->titleViewLabel()->text(), "全部医师");
  EXPECT_TRUE(doctorsTab()->navigationItem()->rightBarButtonItem());  // the filter button

  appearAgain();
  EXPECT_EQ(requestsTo(Api::DoctorSpecialties), 1u);  // the specialties are kept
  EXPECT_EQ(requestsTo(Api::PersonalDoctor), 2u);
  EXPECT_EQ(requestsTo(Api::DoctorList), 2u);
  EXPECT_EQ(requestsTo(Api::ApplyingDoctor), 2u);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(doctorsNav()->view()).empty());
}

TEST_F(KSHealthDoctorTableViewControllerTest, WithoutEitherDoctorOnlyTheDirectoryShows) {
  answerDirectory(doctorsFrom(1, 2));
  openTab();
  // The header view is not removed when there is no doctor for it; it stays in place with no
  // height, so it can be read here without a check for null.
  EXPECT_EQ(table()->tableHeaderView()->frame().height(), 0);
  EXPECT_EQ(table()->rectForHeaderInSection(0).height(), 0);
  EXPECT_FALSE(KSUserModel::currentUser()->personalDoctor);
}

TEST_F(KSHealthDoctorTableViewControllerTest, BothDoctorsHeadTheDirectoryAndOpenTheirDetail) {
  answerDirectory(doctorsFrom(1, 4));
  server->setReply(pathOf(Api::PersonalDoctor),
                   FakeReply::envelope(true, "0000", doctorRecord("501", "P501", "全科", "2")));
  server->setReply(pathOf(Api::ApplyingDoctor), FakeReply::envelope(true, "0000", doctorRecord("502", "A502", "眼科")));
  openTab();
  // The two headers differ in kind: this one scrolls with the table as its header view, while the
  // personal doctor's belongs to section 0 and is reached through headerViewForSection.
  auto header = std::dynamic_pointer_cast<KSPersonalDoctorCell>(table()->tableHeaderView());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame(), (kit::Rect{0, 0, 320, 70}));
  EXPECT_EQ(header->doctorHeaderLabel()->plainText(), "我正在申请的私人医生：A502\n眼科");
  EXPECT_EQ(table()->rectForHeaderInSection(0).height(), 70);
  auto personal = std::dynamic_pointer_cast<KSPersonalDoctorCell>(table()->headerViewForSection(0));
  ASSERT_TRUE(personal);
  EXPECT_EQ(personal->doctorHeaderLabel()->plainText(), "我的私人医生：P501\n全科");
  EXPECT_FALSE(personal->newMsgImageView()->isHidden());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/doctors_tab.png", {16, 80}));

  ASSERT_TRUE(ui->tap(header));
  finish();
  auto detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->doctorModel, KSUserModel::currentUser()->applyingPersonalDoctor);
  EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
  // Goes back first, because the second header can only be touched once the tab is on top again.
  // Its view is then fetched anew, since the tab has loaded in the meantime.
  doctorsNav()->popViewControllerAnimated(false);
  finish();
  ASSERT_TRUE(ui->tap(table()->headerViewForSection(0)));
  finish();
  detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->doctorModel->doctorId, "501");
}

TEST_F(KSHealthDoctorTableViewControllerTest, AWithdrawnApplicationLeavesTheHeaderBeforeTheServerIsAskedAgain) {
  answerDirectory(doctorsFrom(1, 2));
  server->setReply(pathOf(Api::ApplyingDoctor), FakeReply::envelope(true, "0000", doctorRecord("502", "A502", "眼科")));
  openTab();
  ASSERT_TRUE(ui->tap(table()->tableHeaderView()));
  finish();
  // Found by the button's text, which it has only while this doctor is the one applied to.
  ASSERT_TRUE(ui->tapText("取消申请为私人医生"));
  finish();
  EXPECT_FALSE(KSUserModel::currentUser()->applyingPersonalDoctor);
  // Back on the tab, the application is asked for again and its reply held back.
  server->setReply(pathOf(Api::ApplyingDoctor), kstest::noRecord().heldAs("applying"));
  doctorsNav()->popViewControllerAnimated(false);
  // The queue is run without waiting for the held reply, so the checks that follow see the tab
  // before the server has answered.
  ui->runUntilIdle();
  // The height is already 0 here, so it comes from the user's cleared state and not from the
  // reply.
  EXPECT_EQ(table()->tableHeaderView()->frame().height(), 0);
  // Called directly because a header without height offers nothing to touch. With no applying
  // doctor it must not push a detail.
  doctorsTab()->applyingPersonalDoctorCellTapped();
  ui->runUntilIdle();
  EXPECT_EQ(doctorsNav()->topViewController(), doctorsTab());
  server->release("applying");
  finish();
  EXPECT_EQ(table()->tableHeaderView()->frame().height(), 0);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(doctorsNav()->view()).empty());
}

TEST_F(KSHealthDoctorTableViewControllerTest, TheFilterPicksASpecialtyOrAllDoctors) {
  answerDirectory(doctorsFrom(1, 5));
  openTab();
  auto filterButton = doctorsTab()->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(filterButton);
  auto filter = doctorsTab()->doctorFilterVC();
  EXPECT_TRUE(filter->view()->isHidden());
  ASSERT_TRUE(ui->tap(filterButton->view()));
  finish();
  EXPECT_FALSE(filter->view()->isHidden());
  // The list under the open filter is locked, and picking an entry has to unlock it again.
  EXPECT_FALSE(table()->isScrollEnabled());
  EXPECT_EQ(filter->mainTableView()->frame(), (kit::Rect{165, 15, 150, 160}));  // all doctors and three specialties
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/doctors_tab_filter.png", {16, 80}));

  // Opening the tab has already asked for the directory once, so that request is dropped before
  // the pick is counted.
  server->clearRequests();
  ASSERT_TRUE(pick("儿科"));
  finish();
  EXPECT_TRUE(filter->view()->isHidden());
  EXPECT_TRUE(table()->isScrollEnabled());
  EXPECT_EQ(doctorsTab()->titleViewLabel()->text(), "儿科");
  EXPECT_EQ(doctorsTab()->medicalDoctorListModel()->currentFilterForSpecialty, "儿科");
  ASSERT_EQ(requestsTo(Api::DoctorList), 1u);
  // The filter is sent as JSON text and compared character for character, so a change of spacing
  // would fail here too. Indexing with 0 relies on the count asserted just before.
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorList))[0].field("queryJson"), R"({"specialties":"儿科"})");

  // A touch beside the list closes it and changes nothing.
  ASSERT_TRUE(ui->tap(filterButton->view()));
  finish();
  server->clearRequests();
  // x = 60 is left of the list, which starts at 165. The filter reports "-1" for such a touch, and
  // the tab must not take that for a specialty.
  ui->tapAt({60, 300});
  finish();
  EXPECT_TRUE(filter->view()->isHidden());
  EXPECT_EQ(doctorsTab()->titleViewLabel()->text(), "儿科");
  EXPECT_EQ(requestsTo(Api::DoctorList), 0u);

  ASSERT_TRUE(ui->tap(filterButton->view()));
  finish();
  ASSERT_TRUE(pick("全部医师"));
  finish();
  EXPECT_EQ(doctorsTab()->titleViewLabel()->text(), "全部医师");
  // All doctors means no value at all, and the query becomes an empty object instead of one with
  // an empty specialty.
  EXPECT_EQ(doctorsTab()->medicalDoctorListModel()->currentFilterForSpecialty, std::nullopt);
  ASSERT_EQ(requestsTo(Api::DoctorList), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorList))[0].field("queryJson"), "{}");
  // A new choice starts again from the first page, whatever had been loaded under the previous
  // one.
  EXPECT_EQ(Value::parse(server->requestsTo(pathOf(Api::DoctorList))[0].field("dataJson"))["currentPage"], 1);
}

TEST_F(KSHealthDoctorTableViewControllerTest, PullingLoadsPagesAndPastTheEndShowsNothing) {
  // The second argument is the number of pages: 10 doctors on the first of two, so one more page
  // can be asked for.
  answerDirectory(doctorsFrom(1, 10), 2);
  openTab();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 10);
  // Queued for one request only. The standing reply for page 1 stays behind it and answers again
  // when the list is pulled down later.
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctorsFrom(11, 3), 2));
  // The footer reacts only at the end of the list, so the table is scrolled there before the pull.
  table()->setContentOffset(table()->maximumContentOffset());
  ASSERT_TRUE(ui->pullUp(table()));
  finish();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 13);
  auto footer = kit::RefreshFooter::footerOf(*table());
  ASSERT_TRUE(footer);
  EXPECT_FALSE(footer->isRefreshing());

  server->clearRequests();
  table()->setContentOffset(table()->maximumContentOffset());
  ASSERT_TRUE(ui->pullUp(table()));
  finish();
  EXPECT_EQ(requestsTo(Api::DoctorList), 0u);  // past the last page nothing is asked
  EXPECT_EQ(table()->numberOfRowsInSection(0), 13);
  // Although nothing was asked, the footer has to stop by itself, as there is no reply to end it.
  EXPECT_FALSE(footer->isRefreshing());
  EXPECT_EQ(topBarMessage(doctorsTab()->view()), std::nullopt);

  // Pulled down, everything loads again from page 1.
  table()->setContentOffset({0, 0});
  ASSERT_TRUE(ui->pullDown(table()));
  finish();
  EXPECT_EQ(requestsTo(Api::DoctorList), 1u);
  EXPECT_EQ(requestsTo(Api::PersonalDoctor), 1u);
  EXPECT_EQ(requestsTo(Api::ApplyingDoctor), 1u);
  // Page 1 replaces the rows instead of adding to them: 10 again, not 13 + 10 = 23.
  EXPECT_EQ(table()->numberOfRowsInSection(0), 10);
  EXPECT_FALSE(kit::RefreshHeader::headerOf(*table())->isRefreshing());
}

TEST_F(KSHealthDoctorTableViewControllerTest, AFailedRefreshIsToldAndKeepsTheRows) {
  answerDirectory(doctorsFrom(1, 4));
  openTab();
  // Replaces the standing reply, so the next load of the directory is refused while the four rows
  // from the first are still shown.
  server->setReply(pathOf(Api::DoctorList), FakeReply::envelope(false, "9999"));
  appearAgain();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 4);
  EXPECT_EQ(topBarMessage(doctorsTab()->view()), "未知错误类型");
}

TEST_F(KSHealthDoctorTableViewControllerTest, APersonalDoctorThatCannotBeFetchedIsTold) {
  answerDirectory(doctorsFrom(1, 4));
  server->setReply(pathOf(Api::PersonalDoctor),
                   FakeReply::envelope(true, "0000", doctorRecord("501", "P501", "全科", "2")));
  openTab();
  ASSERT_TRUE(KSUserModel::currentUser()->personalDoctor);
  EXPECT_FALSE(topBarMessage(doctorsTab()->view()));

  // The connection breaks off during the request, which is a different failure from a refusal by
  // the server and has its own message.
  server->setReply(pathOf(Api::PersonalDoctor), FakeReply::dropped());
  appearAgain();
  // Unlike the directory's rows, the personal doctor is not kept after a failed load.
  EXPECT_FALSE(KSUserModel::currentUser()->personalDoctor);
  EXPECT_EQ(topBarMessage(doctorsTab()->view()), "网络连接已中断。");
}

TEST_F(KSHealthDoctorTableViewControllerTest, WithTheServiceDownThePersonalDoctorRowSaysItCouldNotLoad) {
  answerDirectory(doctorsFrom(1, 4));
  server->setReply(pathOf(Api::PersonalDoctor),
                   FakeReply::envelope(true, "0000", doctorRecord("501", "P501", "全科", "2")));
  openTab();
  // Makes sure the row was there with a doctor first, since the same height is expected later
  // without one.
  ASSERT_EQ(table()->rectForHeaderInSection(0).height(), 70);

  stopService();
  kit::RefreshHeader::headerOf(*table())->beginRefreshing();
  finish();
  EXPECT_FALSE(KSUserModel::currentUser()->personalDoctor);
  // The tab remembers why the load failed, so the row can go on saying so after the passing
  // message has gone.
  EXPECT_EQ(doctorsTab()->personalDoctorFailure(), "未能连接到服务器。");
  // The section header needs a height for a doctor or for a failure. With neither it is 0, as when
  // the server simply has no personal doctor for the user.
  EXPECT_EQ(table()->rectForHeaderInSection(0).height(), 70);
  auto header = std::dynamic_pointer_cast<KSPersonalDoctorCell>(table()->headerViewForSection(0));
  ASSERT_TRUE(header);
  // The failure stands on the second line, where a doctor's specialty would be, and the job number
  // is left empty.
  EXPECT_EQ(header->doctorHeaderLabel()->plainText(), "我的私人医生：\n未能连接到服务器。");
  EXPECT_TRUE(header->newMsgImageView()->isHidden());
  EXPECT_EQ(table()->numberOfRowsInSection(0), 4);  // the directory stays
  ui->advance(5);                                   // the top-bar message has gone; the row still says it
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/doctors_tab_service_down.png", {16, 80}));

  // There is no doctor to open.
  ASSERT_TRUE(ui->tap(header));
  finish();
  EXPECT_EQ(doctorsNav()->topViewController(), doctorsTab());
}

TEST_F(KSHealthDoctorTableViewControllerTest, ADoctorsMessageMarksHisRowAtOnceAndThePersonalDoctorLater) {
  answerDirectory(doctorsFrom(1, 3));
  server->setReply(pathOf(Api::PersonalDoctor),
                   FakeReply::envelope(true, "0000", doctorRecord("501", "P501", "全科", "0")));
  openTab();
  EXPECT_TRUE(row(1)->newMsgImageView()->isHidden());
  // The sender is a number here and text in the later posts, and both forms have to match the
  // doctor's id. Doctor 2 is in row 1, as the ids start at 1.
  post(kReceivedNewChartMessageNotification, {{"type", "chart"}, {"senderId", 2}});
  EXPECT_FALSE(row(1)->newMsgImageView()->isHidden());
  EXPECT_TRUE(row(0)->newMsgImageView()->isHidden());

  post(kReceivedNewChartMessageNotification, {{"type", "chart"}, {"senderId", "501"}});
  // The count rises from "0" to "1" on the user's doctor at once, although his row does not show
  // it yet.
  EXPECT_EQ(KSUserModel::currentUser()->personalDoctor->unreadAnswersCount, "1");
  auto personal = std::dynamic_pointer_cast<KSPersonalDoctorCell>(table()->headerViewForSection(0));
  ASSERT_TRUE(personal);
  EXPECT_TRUE(personal->newMsgImageView()->isHidden());  // not reloaded for him alone
  doctorsTab()->reloadPageData();
  // Reloading only marks the table for layout, so the layout is forced before the row is read. The
  // pointer is the one taken before the reload, so it is this same view that has to change.
  ui->window().layoutIfNeeded();
  EXPECT_FALSE(personal->newMsgImageView()->isHidden());

  // While another tab shows, messages are not heard.
  tabs->setSelectedIndex(0);
  finish();
  post(kReceivedNewChartMessageNotification, {{"senderId", "3"}});
  // Looks at the doctor's count and not at the row: the message must not have reached the data,
  // which a check of the hidden table could miss.
  EXPECT_EQ(doctorsTab()->dataSource[2]->unreadAnswersCount, "0");
}

TEST_F(KSHealthDoctorTableViewControllerTest, LogoutClearsTheFilterTheTitleAndThePersonalDoctor) {
  answerDirectory(doctorsFrom(1, 3));
  server->setReply(pathOf(Api::PersonalDoctor), FakeReply::envelope(true, "0000", doctorRecord("501", "P501")));
  openTab();
  ASSERT_TRUE(ui->tap(doctorsTab()->navigationItem()->rightBarButtonItem()->view()));
  finish();
  ASSERT_TRUE(pick("心内科"));
  finish();
  // Holding the old filter keeps it alive after the tab has dropped it. Its view can then still be
  // examined, and the new filter cannot happen to get the same address.
  auto oldFilter = doctorsTab()->doctorFilterVC();

  KSUserModel::currentUser()->logout();
  finish();
  // The tab is looked up again after the logout instead of relying on an earlier pointer.
  auto tab = doctorsTab();
  EXPECT_EQ(tab->titleViewLabel()->text(), "全部医师");
  // Logout leaves an empty string where picking all doctors leaves no value. Both have to mean "no
  // filter", and the query sent after signing in again confirms it for the empty string.
  EXPECT_EQ(tab->medicalDoctorListModel()->currentFilterForSpecialty, "");
  EXPECT_TRUE(tab->medicalDoctorListModel()->cachedDoctorSpecialtiesData.empty());
  EXPECT_FALSE(KSUserModel::currentUser()->personalDoctor);
  EXPECT_NE(tab->doctorFilterVC(), oldFilter);
  // A filter whose view stayed in the hierarchy would lie over the new one, so it has to be taken
  // out before being replaced.
  EXPECT_FALSE(oldFilter->view()->superview());
  EXPECT_EQ(tab->doctorFilterVC()->parentViewController(), tab);
  EXPECT_TRUE(tab->doctorFilterVC()->view()->isHidden());

  signIn();
  server->clearRequests();
  appearAgain();
  // An ordinary reappearance keeps the specialties; they are asked for again here because logout
  // emptied the cached ones.
  EXPECT_EQ(requestsTo(Api::DoctorSpecialties), 1u);  // the specialties again
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorList)).at(0).field("queryJson"), "{}");
}

TEST_F(KSHealthDoctorTableViewControllerTest, ARowOpensItsDoctorAndComingBackLoadsPageOneAgain) {
  answerDirectory(doctorsFrom(1, 3));
  openTab();
  ASSERT_TRUE(ui->tap(row(2)));
  finish();
  auto detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(detail);
  // Compares pointers: the detail gets the doctor from the list itself, so what it changes shows
  // in the row.
  EXPECT_EQ(detail->doctorModel, doctorsTab()->dataSource[2]);
  // The row must not stay selected after it has opened its doctor.
  EXPECT_FALSE(table()->indexPathForSelectedRow());
  server->clearRequests();
  doctorsNav()->popViewControllerAnimated(true);
  finish();
  EXPECT_EQ(requestsTo(Api::DoctorList), 1u);
}

TEST_F(KSHealthDoctorTableViewControllerTest, EveryTabsScreensAreReleasedOnceClosed) {
  answerDirectory(doctorsFrom(1, 3));
  // Visits the other tabs too, so that their screens have really been shown before their release
  // is checked. The doctors tab comes last because the rows tapped below are on it.
  for (long tab : {0, 2, 3, 1}) {
    tabs->setSelectedIndex(tab);
    finish();
  }
  // Weak pointers, since strong ones would themselves keep the screens alive. The name is copied
  // as text now, because a released screen can no longer be asked for it.
  std::vector<std::pair<std::weak_ptr<kit::ViewController>, std::string>> screens;
  for (const auto& tab : tabs->viewControllers()) {
    screens.emplace_back(tab, tab->className());
    // A navigation controller is listed together with the screens on its stack, as either could be
    // held on its own.
    if (auto nav = std::dynamic_pointer_cast<kit::NavigationController>(tab))
      for (const auto& screen : nav->viewControllers()) screens.emplace_back(screen, screen->className());
  }
  screens.emplace_back(doctorsTab()->doctorFilterVC(), "the filter");

  // A doctor's detail and 在线问答, each closed by going back.
  ASSERT_TRUE(ui->tap(row(2)));
  finish();
  {
    // The block ends this strong pointer before the screens are closed. If it lived on, the test
    // itself would keep the detail from being released.
    auto detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(ui->tap(detail->askAnswerButton()));
  }
  finish();
  ASSERT_TRUE(std::dynamic_pointer_cast<AnswerAskViewController>(doctorsNav()->topViewController()));
  // The first call closes the conversation and the second the detail beneath it, each checked as
  // it goes.
  EXPECT_TRUE(ui->popsAndReleases(doctorsNav()));
  EXPECT_TRUE(ui->popsAndReleases(doctorsNav()));

  // The application ends.
  finish();
  closeApplication();
  for (const auto& [screen, name] : screens) EXPECT_TRUE(kstest::UIDriver::isReleased(screen, name));
}

// Closed while a doctor's detail is still sliding in: the transition never
// ends, and what it would have done must not keep the screens alive.
TEST_F(KSHealthDoctorTableViewControllerTest, ScreensAreReleasedWhenClosedMidTransition) {
  answerDirectory(doctorsFrom(1, 3));
  openTab();
  // Weak from the start, so that nothing in this test holds a screen when the application closes.
  std::weak_ptr<kit::ViewController> nav = doctorsNav(), root = doctorsTab();
  ASSERT_TRUE(ui->tap(row(2)));
  // Moves the clock on by a fraction of a second instead of waiting for the end, so the push is
  // caught under way.
  ui->advance(0.1);
  std::weak_ptr<kit::ViewController> detail = doctorsNav()->topViewController();
  // The pointer from lock() lives only until the end of this statement, so the check does not
  // prolong the detail's life.
  ASSERT_TRUE(std::dynamic_pointer_cast<KSDoctorDetailViewController>(detail.lock()));
  // Proves that an animation is still running. If the transition had already ended, the releases
  // below would pass without testing the case.
  ASSERT_GT(kit::AnimationEngine::shared()->runningCount(), 0u);
  // The views the transition moves hold its animations.
  std::weak_ptr<kit::View> navView = doctorsNav()->view(), rootView = doctorsTab()->view(),
                           detailView = detail.lock()->view();
  closeApplication();
  EXPECT_TRUE(kstest::UIDriver::isReleased(nav, "the doctors' navigation"));
  EXPECT_TRUE(kstest::UIDriver::isReleased(root, "the doctors tab"));
  EXPECT_TRUE(kstest::UIDriver::isReleased(detail, "a doctor's detail"));
  // The views are checked apart from their controllers, because a running animation could hold a
  // view after its controller has gone.
  EXPECT_TRUE(navView.expired() && rootView.expired() && detailView.expired()) << "the screens' views are still held";
}

}  // namespace
