/*
 * Exercises the left side menu: its basic facts, its three answer panels, the avatar upload, the
 * way to the questionnaires and the clearing after a logout. The fixture stores answers per
 * question code on the fake server; opening the menu or tapping a segment fetches the codes of
 * that panel, and the result is read back from cells by view tag. Answers are held after a
 * successful fetch, so tests clear the request log and then look at which codes are asked for
 * again. Avatar tests go through the picture sheet, the picker, the square crop and the recorded
 * upload. The last tests switch members to show that nothing of the previous one remains.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "centre_test.h"
#include "core/KSLoginNavigationController.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/paths.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "ui/image_bytes.h"
#include "ui/scripted_picture_source.h"

namespace {

class KSLeftSideViewControllerTest : public kstest::CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    // Stored before any menu opens, because the first appearance already fetches them. The answer
    // codes lead to view tags used below: P6_2 selects 602, P6_5 fills 605, F1_2_1 selects 200 and
    // L1_3 selects 102.
    saveAnswers("p3", kit::Value::array({answer("P3_1", "4.8")}));
    saveAnswers("p4", kit::Value::array({answer("P4_1", "5.0")}));
    saveAnswers("p5", kit::Value::array({answer("P5_1", "A"), answer("P5_5", "Rh+")}));
    saveAnswers("p6", kit::Value::array({answer("P6_2", "青霉素"), answer("P6_5", "花粉")}));
    saveAnswers("p8", kit::Value::array({answer("P8_2", "阑尾切除")}));
    saveAnswers("p9", kit::Value::array({answer("P9_2", "2012-03-01")}));
    saveAnswers("f1", kit::Value::array({answer("F1_2_1", "父亲-高血压"), answer("F1_11", "痛风")}));
    saveAnswers("l1", kit::Value::array({answer("L1_3", "经常锻炼"), answer("L1_5", "40分钟")}));
    saveAnswers("l10", kit::Value::array({answer("L10_2", "1小时")}));
  }
  void TearDown() override {
    // The picture source is installed globally rather than in the fixture, so it is removed after
    // every test, including those that installed none.
    kstest::ScriptedPictureSource::uninstall();
    CentreTest::TearDown();
  }
  std::shared_ptr<KSLeftUserBaseInfoCell> baseCell() {
    // Lays the table out first, so that the first row has its cell when it is asked for. The cast
    // gives null if there is no cell or it has another type.
    menu()->mainTableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<KSLeftUserBaseInfoCell>(
        menu()->mainTableView()->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(0, 0)));
  }
  std::string optionText(const std::shared_ptr<kit::TableViewCell>& cell, int tag) {
    auto label = std::dynamic_pointer_cast<kit::Label>(cell ? cell->contentView()->viewWithTag(tag) : nullptr);
    return label ? label->text() : "<none>";
  }
  bool optionSelected(const std::shared_ptr<kit::TableViewCell>& cell, int tag) {
    auto control = std::dynamic_pointer_cast<kit::Control>(cell ? cell->contentView()->viewWithTag(tag) : nullptr);
    // A missing control counts as not selected, so a false result alone does not prove that the
    // option exists.
    return control && control->isSelected();
  }
  std::string avatarName() {
    auto image = menu()->avatarImageView()->image();
    return image ? image->name() : "<none>";
  }
  // Opens the menu of a signed-in member whose answers have arrived.
  void openFilledMenu() {
    signIn();
    openMenu();
  }
};

// Gathers six bits per character and writes a byte whenever eight are ready. For "/9j/" the values
// 63, 61, 35 and 63 give FF after the second character, D8 after the third and FF after the
// fourth, which is how a JPEG begins.
std::string base64Decoded(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : text) {
    const size_t v = alphabet.find(c);
    // Characters outside the alphabet are skipped, which covers the "=" padding and line breaks.
    if (v == std::string::npos) continue;
    buffer = (buffer << 6) | static_cast<int>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already written stay above the new ones in the buffer; the mask drops them.
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// p7 is asked for like the others although the fixture stores no answer to it.
const std::vector<std::string> kPersonalCodes = {"p3", "p4", "p5", "p6", "p7", "p8", "p9"};

TEST_F(KSLeftSideViewControllerTest, AnAppearanceFetchesThePersonalAnswersAndFillsTheBasicFactsAndPanel) {
  openFilledMenu();
  // The complete list is compared, so one code too many fails as well as one missing.
  EXPECT_EQ(askedQuestionCodes(), kPersonalCodes);
  EXPECT_EQ(menu()->userNameLabel()->text(), "林晓");
  auto base = baseCell();
  ASSERT_TRUE(base) << ui->describe();
  EXPECT_EQ(base->eyeSightLeftLabel()->text(), "4.8");
  EXPECT_EQ(base->eyeSightRightLabel()->text(), "5.0");
  // Joined from two answers of the same questionnaire: "A" from P5_1 and "Rh+" from P5_5.
  EXPECT_EQ(base->bloodTypeLabel()->text(), "ARh+");
  EXPECT_EQ(base->statureLabel()->text(), "172cm");
  EXPECT_EQ(base->genderLabel()->text(), "F");
  EXPECT_EQ(base->ageLabel()->text(), "34");
  auto personal = menu()->personalCell;
  EXPECT_TRUE(optionSelected(personal, 602));
  EXPECT_EQ(optionText(personal, 605), "花粉");
  EXPECT_EQ(optionText(personal, 802), "阑尾切除");
  EXPECT_EQ(optionText(personal, 902), "2012-03-01");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/menu_personal.png"));

  // Held and unflagged: opening again fetches nothing.
  server->clearRequests();
  reopenMenu();
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{});
  EXPECT_EQ(optionText(menu()->personalCell, 605), "花粉");
}

TEST_F(KSLeftSideViewControllerTest, EachPanelShowsItsAnswersAndTheSelectedSegmentIgnoresTaps) {
  openFilledMenu();
  server->clearRequests();
  // The personal panel is already selected when the menu opens, so tapping its segment must
  // neither fetch nor switch.
  tapAndSettle("个人史");
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{});
  EXPECT_EQ(menu()->currentSelectedIndex, 0);

  tapAndSettle("家族史");
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{"f1"});
  EXPECT_EQ(menu()->currentSelectedIndex, 1);
  EXPECT_TRUE(optionSelected(menu()->familyCell, 200));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/menu_family.png"));

  server->clearRequests();
  tapAndSettle("生活习惯");
  // The expected codes stand in text order, which puts l10 before l2.
  EXPECT_EQ(askedQuestionCodes(), (std::vector<std::string>{"l1", "l10", "l2", "l3", "l4", "l5", "l6", "l7", "l8"}));
  EXPECT_TRUE(optionSelected(menu()->habitCell, 102));
  EXPECT_EQ(optionText(menu()->habitCell, 104), "40分钟");
  EXPECT_EQ(optionText(menu()->habitCell, 902), "1小时");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/menu_habits.png"));

  // Back to a held panel: the same filled cell, nothing fetched.
  server->clearRequests();
  auto family = menu()->familyCell;
  tapAndSettle("家族史");
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{});
  // Compares the cell itself, not only its contents: returning to a panel must not build a new
  // one.
  EXPECT_EQ(menu()->familyCell, family);
  EXPECT_TRUE(optionSelected(menu()->familyCell, 200));
}

TEST_F(KSLeftSideViewControllerTest, AFamilyNotificationFetchesOnlyWhenFamilyHistoryIsTapped) {
  openFilledMenu();
  tapAndSettle("家族史");
  // Changes the stored answer after the first fetch, so option 402 can only become selected
  // through a second one.
  saveAnswers("f1", kit::Value::array({answer("F1_4_3", "兄弟姐妹-冠心病")}));
  // Marks the family answers as out of date without fetching them. The fetch waits until that
  // panel is shown, so opening the menu on the personal panel stays silent.
  kit::NotificationCenter::defaultCenter()->postNotificationName(
      kUpdatePersonalCenterCompletionAnswerNotification, nullptr,
      kit::Value{{"userInfo", kit::Value::array({kit::Value{{"key", "family"}}})}});
  server->clearRequests();
  reopenMenu();  // back on the personal panel
  EXPECT_EQ(menu()->currentSelectedIndex, 0);
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{});
  tapAndSettle("家族史");
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{"f1"});
  EXPECT_TRUE(optionSelected(menu()->familyCell, 402));
  // New answers replace the old ones; the earlier choice must not stay selected beside the new
  // one.
  EXPECT_FALSE(optionSelected(menu()->familyCell, 200));
}

TEST_F(KSLeftSideViewControllerTest, AFailedFetchIsTriedAgainWhenThePanelIsNextBound) {
  // Set before the menu opens, so that the very first fetch fails.
  setAnswersFail(true);
  openFilledMenu();
  EXPECT_EQ(askedQuestionCodes(), kPersonalCodes);
  // The progress display has to go away after a failure too, or it would stay over the menu.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty());
  setAnswersFail(false);
  server->clearRequests();
  reopenMenu();
  // A failed fetch does not count as held: all seven codes are asked for again, where a successful
  // one would ask for none.
  EXPECT_EQ(askedQuestionCodes(), kPersonalCodes);
  EXPECT_EQ(baseCell()->bloodTypeLabel()->text(), "ARh+");
}

TEST_F(KSLeftSideViewControllerTest, WithoutACameraThePictureSheetOffersTheLibraryAndCancel) {
  auto pictures = kstest::ScriptedPictureSource::install();
  openFilledMenu();
  ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
  runUntilIdle();
  EXPECT_EQ(kstest::alertTitle(), "更新头像");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"相册", "取消"}));
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_FALSE(menu()->presentedViewController());

  // Switched while the menu stays open: the sheet looks for a camera at each tap, not once when
  // the menu is made.
  pictures->hasCamera = true;
  ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
  runUntilIdle();
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"相册", "拍照", "取消"}));
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
}

TEST_F(KSLeftSideViewControllerTest, APickedPictureIsUploadedSquareAsJPEGAndShownFromItsNewAddress) {
  auto pictures = kstest::ScriptedPictureSource::install();
  // Deliberately not square, so that equal sides in the uploaded picture prove the crop.
  pictures->library.push_back(kstest::pngBytes({120, 80}, kit::Color::rgba(0.2, 0.5, 0.9)));
  // 64 pixels wide, unlike the picked picture, so the width at the end tells that the avatar was
  // loaded from the returned address.
  server->setReply("/avatar/1001.png",
                   kstest::FakeReply::image(kstest::pngBytes({64, 64}, kit::Color::rgba(0.9, 0.3, 0.2))));
  server->enqueue(pathOf(Api::UploadAvatar),
                  kstest::FakeReply::envelope(true, 0, server->baseURL() + "/avatar/1001.png").after(0.3));
  openFilledMenu();
  EXPECT_EQ(avatarName(), "user_placeHolder_avatar");
  ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
  runUntilIdle();
  ASSERT_TRUE(kstest::tapAlertButton("相册"));
  fastForwardBy(1);
  auto picker = std::dynamic_pointer_cast<kit::ImagePickerController>(menu()->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->allowsEditing());
  // The base tag itself belongs to the first picture in the library.
  ASSERT_TRUE(ui->tap(ui->findByTag(kit::ImagePickerController::kThumbnailTagBase)));
  // Read right after the tap, before settling, because the display is gone once the upload is
  // done.
  auto hud = kit::ProgressHUD::allHUDsForView(menu()->view());
  ASSERT_EQ(hud.size(), 1u);
  EXPECT_EQ(hud.front()->labelText(), "处理照片");
  EXPECT_TRUE(hud.front()->dimBackground());
  // Alternates between letting pending work finish and moving the clock, since one step starts the
  // next: the picker closes, the upload is answered, then the new picture is loaded.
  settle();
  fastForwardBy(1);
  settle();
  fastForwardBy(1);

  auto uploads = server->requestsTo(pathOf(Api::UploadAvatar));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].field("imageSuffix"), "png");
  EXPECT_EQ(uploads[0].field("accountId"), "1001");
  const std::string jpeg = base64Decoded(uploads[0].field("base64Image"));
  // FF D8 FF opens every JPEG, so the bytes have been encoded anew from the PNG that was picked.
  ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  auto sent = kit::imageWithData(jpeg);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size().width, sent->size().height);  // the square crop
  EXPECT_FALSE(menu()->presentedViewController());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty());
  auto shown = menu()->avatarImageView()->image();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->pixelWidth(), 64);
}

// Phone photos from the member's picture folder, stored in each of the
// eight ways a camera records: each is uploaded upright, with no
// orientation left in the bytes to turn it twice.
TEST_F(KSLeftSideViewControllerTest, ACameraPhotoIsUploadedUprightWhateverItsOrientation) {
  const auto folder = kit::paths::dataRoot() / "Pictures";
  std::filesystem::create_directories(folder);
  // Orientation values run from 1 to 8, and each file carries its value in its name, so that name
  // order matches the order of the thumbnails used below.
  for (int orientation = 1; orientation <= 8; ++orientation)
    std::ofstream(folder / ("photo" + std::to_string(orientation) + ".jpg"), std::ios::binary)
        << kstest::turnedJPEGBytes(48, 96, orientation);
  kit::PictureSource::setCurrent(std::make_shared<kit::FolderPictureSource>(folder));
  openFilledMenu();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // Each round is refused on purpose: it then ends in an alert and the placeholder stays,
    // leaving the menu as it was for the next round. One reply is queued per round.
    server->enqueue(pathOf(Api::UploadAvatar), kstest::FakeReply::envelope(false, 500, "稍后再试"));
    ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
    runUntilIdle();
    ASSERT_TRUE(kstest::tapAlertButton("相册"));
    settle();
    fastForwardBy(1);
    // The tags count from zero and the orientations from one, hence the - 1: orientation 3 is at
    // base + 2.
    ASSERT_TRUE(ui->tap(ui->findByTag(kit::ImagePickerController::kThumbnailTagBase + orientation - 1)));
    settle();
    fastForwardBy(1);
    settle();
    fastForwardBy(1);
    ASSERT_TRUE(kstest::tapAlertButton("确定"));
    auto uploads = server->requestsTo(pathOf(Api::UploadAvatar));
    // The request log is not cleared between rounds, so round 3 finds three uploads and back() is
    // the current one.
    ASSERT_EQ(uploads.size(), size_t(orientation));
    const std::string jpeg = base64Decoded(uploads.back().field("base64Image"));
    // The pixels are already turned upright; an orientation left in the metadata would make a
    // viewer turn them again.
    EXPECT_EQ(jpeg.find("Exif"), std::string::npos);
    auto sent = kit::imageWithData(jpeg);
    ASSERT_TRUE(sent);
    // 48 is the shorter side of the 48 by 96 photo.
    EXPECT_EQ(sent->size(), (kit::Size{48, 48}));  // the square crop of the upright picture
    // The size of a square cannot show a wrong turn, so the contents are checked as well.
    EXPECT_TRUE(kstest::showsUpright(*sent));
  }
}

TEST_F(KSLeftSideViewControllerTest, AFailedUploadShowsItsMessageAndKeepsTheOldPicture) {
  auto pictures = kstest::ScriptedPictureSource::install();
  pictures->library.push_back(kstest::pngBytes({40, 40}, kit::Color::rgba(0.2, 0.5, 0.9)));
  server->enqueue(pathOf(Api::UploadAvatar), kstest::FakeReply::envelope(false, 500, "图片过大"));
  openFilledMenu();
  ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
  runUntilIdle();
  ASSERT_TRUE(kstest::tapAlertButton("相册"));
  fastForwardBy(1);
  ASSERT_TRUE(ui->tap(ui->findByTag(kit::ImagePickerController::kThumbnailTagBase)));
  settle();
  fastForwardBy(1);
  settle();
  fastForwardBy(1);
  EXPECT_EQ(kstest::alertTitle(), "上传头像失败");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  // The picked picture must not appear as the avatar when the server has refused it.
  EXPECT_EQ(avatarName(), "user_placeHolder_avatar");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty());
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
}

TEST_F(KSLeftSideViewControllerTest, CancellingThePickerClosesItAndSendsNothing) {
  auto pictures = kstest::ScriptedPictureSource::install();
  // The library is empty here, which does not matter, as the picker is only opened and cancelled.
  openFilledMenu();
  ASSERT_TRUE(ui->tap(menu()->avatarImageView()));
  runUntilIdle();
  ASSERT_TRUE(kstest::tapAlertButton("相册"));
  fastForwardBy(1);
  ASSERT_TRUE(menu()->presentedViewController());
  tapAndSettle("取消");
  EXPECT_FALSE(menu()->presentedViewController());
  EXPECT_TRUE(server->requestsTo(pathOf(Api::UploadAvatar)).empty());
}

TEST_F(KSLeftSideViewControllerTest, CompleteProfileOpensTheQuestionnairesBehindTheLoginGate) {
  openMenu();  // nobody signed in
  tapAndSettle("完善资料");
  auto tabs = delegate->tabBarController();
  // Without a member the button leads to the login screen, presented by the tab bar controller;
  // the questionnaires are presented by the navigation controller.
  EXPECT_TRUE(std::dynamic_pointer_cast<KSLoginNavigationController>(tabs->presentedViewController()));
  // The login screen has to be closed first, so that the same button can be tapped again after
  // signing in.
  tabs->dismissViewControllerAnimated(false);
  settleScreen();
  // Being stopped at the login must not leave a progress display over the menu.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty()) << ui->describe();

  signIn();
  tapAndSettle("完善资料");
  auto presented =
      std::dynamic_pointer_cast<kit::NavigationController>(delegate->navigationController()->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_TRUE(std::dynamic_pointer_cast<KSHistoricalInfoCollectionHomeViewController>(presented->topViewController()));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(menu()->view()).empty());
  presented->dismissViewControllerAnimated(false);
  settle();
}

TEST_F(KSLeftSideViewControllerTest, TheLevelImageFollowsTheNameOnlyInTheInHouseBuild) {
  openFilledMenu();
  auto level = menu()->userLevelImageView();
  ASSERT_TRUE(level);
  EXPECT_EQ(level->superview(), menu()->headerProfileView());
  // The image begins where the name label ends and sits three points lower, so it moves with the
  // length of the name.
  EXPECT_EQ(level->frame().origin.x, menu()->userNameLabel()->frame().maxX());
  EXPECT_EQ(level->frame().origin.y, menu()->userNameLabel()->frame().origin.y + 3);
  EXPECT_FALSE(level->isHidden());
  EXPECT_FALSE(menu()->isAppstoreVersion());
}

// Has its own fixture because the kind of build must be chosen before the application is launched,
// which is too late in a test body.
class KSLeftSideStoreBuildTest : public kstest::CentreTest {
 protected:
  void beforeLaunch() override { useStoreBuild(); }
};

TEST_F(KSLeftSideStoreBuildTest, AStoreBuildHasNoLevelImage) {
  signIn();
  openMenu();
  auto menu = this->menu();
  EXPECT_TRUE(menu->isAppstoreVersion());
  EXPECT_FALSE(menu->userLevelImageView());
  // Looks through all header views, so a level image that was added without being stored in its
  // property is found too.
  for (const auto& view : menu->headerProfileView()->subviews()) {
    auto image = std::dynamic_pointer_cast<kit::ImageView>(view);
    EXPECT_TRUE(!image || image == menu->avatarImageView());
  }
  EXPECT_EQ(menu->userNameLabel()->text(), "林晓");
}

TEST_F(KSLeftSideViewControllerTest, AfterALogoutNothingOfTheMemberShows) {
  openFilledMenu();
  // Visits the other two panels as well, so that all three hold answers before the logout; an
  // empty panel would prove nothing afterwards.
  tapAndSettle("家族史");
  tapAndSettle("生活习惯");
  closeMenu();
  KSUserModel::currentUser()->logout();
  settle();
  server->clearRequests();
  openMenu();
  // With nobody signed in, opening the menu must not ask for any answers.
  EXPECT_EQ(askedQuestionCodes(), std::vector<std::string>{});
  EXPECT_EQ(menu()->userNameLabel()->text(), "");
  EXPECT_TRUE(menu()->userLevelImageView()->isHidden());
  EXPECT_EQ(avatarName(), "user_placeHolder_avatar");
  auto base = baseCell();
  for (auto label : {base->genderLabel(), base->ageLabel(), base->bloodTypeLabel(), base->statureLabel(),
                     base->eyeSightLeftLabel(), base->eyeSightRightLabel()})
    EXPECT_EQ(label->text(), "");
  // The held answers are checked beside the labels, since answers left there could be shown again
  // when a panel is next bound.
  EXPECT_TRUE(menu()->personalAnswerArray.empty());
  EXPECT_TRUE(menu()->familyAnswerArray.empty());
  EXPECT_TRUE(menu()->habitAnswerArray.empty());
  EXPECT_TRUE(menu()->basicInfoAnswers.empty());
  EXPECT_EQ(optionText(menu()->personalCell, 605), "");
  EXPECT_FALSE(optionSelected(menu()->familyCell, 200));
  // An unanswered habit shows "-", while an unanswered personal field is blank.
  EXPECT_EQ(optionText(menu()->habitCell, 104), "-");
  // Searches the whole screen for texts of the former member, which also catches places not
  // checked one by one above.
  for (const char* text : {"林晓", "花粉", "ARh+", "172cm", "痛风", "40分钟"})
    EXPECT_FALSE(ui->findByText(text)) << text;
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/menu_signed_out.png"));

  // The next member's answers are fetched afresh.
  auto user = KSUserModel::currentUser();
  // Sets the next member directly on the current user, without going through a login.
  user->accountId = kit::Value("1002");
  user->accountCode = kit::Value("KS0002");
  reopenMenu();
  EXPECT_EQ(askedQuestionCodes(), kPersonalCodes);
}

}  // namespace

TEST_F(KSLeftSideViewControllerTest, AnswersOfASignedOutMemberNeverReachTheNextMembersMenu) {
  // The first member's answers are held back; the next member (account 1002) has only a blood type.
  server->setResponder(pathOf(Api::QuestionnaireAnswers), [this](const kstest::RecordedRequest& request) {
    const std::string code = request.field("questionCode");
    if (request.field("accountId") != "1001")
      return kstest::FakeReply::envelope(true, nullptr,
                                         code == "p5" ? kit::Value::array({answer("P5_1", "B")}) : kit::Value::array());
    // The responder reads the map that the fixture's stored answers live in, so it takes the lock
    // before the lookup.
    std::lock_guard lock(savedMutex);
    auto it = saved.find(code);
    return kstest::FakeReply::envelope(true, nullptr, it == saved.end() ? kit::Value::array() : it->second)
        .heldAs("first member");
  });
  signIn();
  // Requests made before the menu opens are counted first, so that the wait below is for the seven
  // new ones only.
  const size_t before = server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size();
  auto drawer = delegate->drawerController();
  drawer->openDrawerSide(kit::DrawerSide::Left, false);
  ui->runUntilIdle();
  // Continues once all seven requests have reached the server. Their replies are still held, so
  // the logout falls while they are under way.
  waitFor(
      [&] { return server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size() >= before + kPersonalCodes.size(); });
  drawer->closeDrawerAnimated(false);
  ui->runUntilIdle();
  // Signed out while the answers are on their way; the next member opens the menu and gets theirs first.
  KSUserModel::currentUser()->logout();
  auto user = KSUserModel::currentUser();
  user->accountId = kit::Value("1002");
  user->accountCode = kit::Value("KS0002");
  user->userName = kit::Value("周明");
  drawer->openDrawerSide(kit::DrawerSide::Left, false);
  ui->runUntilIdle();
  // Member 1002 has a single answer, so a size of 1 says that it has arrived. Releasing the held
  // replies earlier would not test whether late ones overwrite it.
  waitFor([&] { return menu()->personalAnswerArray.size() == 1; });
  server->release("first member");
  settleScreen();
  // Still one after the late replies: they were neither added to the new member's answers nor put
  // in their place.
  EXPECT_EQ(menu()->personalAnswerArray.size(), 1u);
  auto base = baseCell();
  ASSERT_TRUE(base);
  EXPECT_NE(base->bloodTypeLabel()->text(), "ARh+");
  // Member 1002 has no eyesight answer, so any text here would have come from the previous member.
  EXPECT_EQ(base->eyeSightLeftLabel()->text(), "");
  EXPECT_EQ(optionText(menu()->personalCell, 605), "");
  for (const char* text : {"花粉", "ARh+", "阑尾切除"}) EXPECT_FALSE(ui->findByText(text)) << text;
  EXPECT_EQ(menu()->userNameLabel()->text(), "周明");
}
