/*
 * The tests here use the doctor list cells and the specialty filter directly, without the screen
 * that normally hosts them. A cell test builds a cell, hands it a doctor through setDoctorModel
 * and reads the result back from the cell's subviews, so what is checked is the path from the
 * model's text fields to labels, marks and images. A filter test fills dataSource, calls
 * didMoveToParentViewController so that the list is laid out from it, and collects what
 * finishedPickBlock reports. That call has to follow each change of dataSource, or the table is
 * not expected to match it.
 */
#include <gtest/gtest.h>

#include "content/KSDoctorFilterViewController.h"
#include "content/KSMedicalDoctorListCell.h"
#include "content_test.h"
#include "kit/components/remote_image.h"
#include "kit/graphics/image.h"
#include "kit/net/http_client.h"
#include "ui/image_bytes.h"
#include "ui/window_test.h"

namespace {

using kit::Rect;

// Reads the size from the image itself, so the expected frames follow the artwork instead of
// repeating its measurements.
kit::Size sizeOf(const char* image) { return kit::Image::imageNamed(image)->size(); }

class KSDoctorCellsTest : public kstest::ContentTest {
 protected:
  // Each call returns a new object with the same doctorId "7", so two results are different
  // pointers for one id. Without an image argument imageURL stays empty and the cell shows its
  // placeholder. The counts are text, as the model holds them.
  std::shared_ptr<KSMedicalDoctorModel> doctor(const std::string& unread, std::optional<std::string> image = {}) {
    auto d = std::make_shared<KSMedicalDoctorModel>();
    d->doctorId = "7";
    d->jobNumber = "D1007";
    d->specialtyText = "心内科,高血压";
    d->praiseCount = "35";
    d->popularityCount = "120";
    d->unreadAnswersCount = unread;
    d->imageURL = std::move(image);
    return d;
  }
};

TEST_F(KSDoctorCellsTest, EachViewIsPlacedFromTheOneBeforeIt) {
  auto cell = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, "x");
  const kit::Size likes = sizeOf("health_doctor_cell_likes"), popularity = sizeOf("health_doctor_cell_popularity"),
                  mark = sizeOf("health_doctor_cell_newMsg");
  // Each x starts from the right edge of the view before it, and both count labels are 70 wide.
  // With a praise icon 12 wide, for example, the praise count would start at 60 + 12 + 1 = 73 and
  // the popularity icon at 143. Only the praise count has a gap of 1 after its icon.
  const double likesCountX = 60 + likes.width + 1, popularityX = likesCountX + 70,
               popularityCountX = popularityX + popularity.width, markX = popularityCountX + 70;
  // The new-message text lies over its mark, not beside it: it begins 8 before the mark's right
  // edge and is 7 wide, so it ends 1 short of that edge.
  const struct {
    const char* name;
    kit::ViewPtr view;
    Rect frame;
  } cases[] = {
      {"photograph", cell->avatarImageView(), {10, 16, 40, 40}},
      {"heading", cell->doctorHeaderLabel(), {60, 6, 230, 40}},
      {"praise icon", cell->likesImageView(), {60, 49, likes.width, likes.height}},
      {"praise count", cell->likesLabel(), {likesCountX, 48, 70, 13}},
      {"popularity icon", cell->popularityImageView(), {popularityX, 48, popularity.width, popularity.height}},
      {"popularity count", cell->popularityLabel(), {popularityCountX, 48, 70, 13}},
      {"new-message mark", cell->newMsgImageView(), {markX, 46, mark.width, mark.height}},
      {"new-message text", cell->newMsgLabel(), {markX + mark.width - 8, 46, 7, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.view->frame(), c.frame) << c.name;
    EXPECT_EQ(c.view->superview(), cell->contentView()) << c.name;
  }
  // Half of the photograph's side of 40, which makes the square a circle.
  EXPECT_EQ(cell->avatarImageView()->layer()->cornerRadius(), 20);
  EXPECT_EQ(cell->newMsgLabel()->text(), "99");
  EXPECT_EQ(cell->likesLabel()->font().pointSize(), 10);

  auto personal = std::make_shared<KSPersonalDoctorCell>(kit::TableViewCellStyle::Default, "p");
  const kit::Size tag = sizeOf("health_doctor_cell_personal");
  // The tag is centred on x = 30, the middle of the photograph (10 + 40 / 2), and its lower edge
  // meets the photograph's top at y = 16.
  EXPECT_EQ(personal->personalDoctorIndicatorImageView()->frame(),
            (Rect{30 - tag.width / 2, 16 - tag.height, tag.width, tag.height}));  // on top of the photograph
}

TEST_F(KSDoctorCellsTest, TheMarkShowsForAnyNonZeroCountWithNinetyNine) {
  auto cell = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, "x");
  // The rule is "present, not empty and not 0", not "greater than 0", which is why "-3" shows the
  // mark. One cell takes all the cases in turn, so each model must set the visibility anew.
  for (auto [count, shown] : {std::pair<std::optional<std::string>, bool>{"0", false},
                              {"", false},
                              {std::nullopt, false},
                              {"1", true},
                              {"250", true},
                              {"-3", true}}) {
    auto d = doctor("0");
    // Set on the model afterwards because the helper takes a plain string and cannot carry a
    // missing count.
    d->unreadAnswersCount = count;
    cell->setDoctorModel(d);
    EXPECT_EQ(!cell->newMsgImageView()->isHidden(), shown) << count.value_or("(nothing)");
    EXPECT_EQ(!cell->newMsgLabel()->isHidden(), shown);
    // The text is fixed and does not follow the count: it reads 99 for "1" and for "250", and also
    // while it is hidden.
    EXPECT_EQ(cell->newMsgLabel()->text(), "99");
  }
}

TEST_F(KSDoctorCellsTest, HeadingsNameTheDoctorAndKeepOutsideTextAsText) {
  auto normal = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, "x");
  normal->setDoctorModel(doctor("0"));
  EXPECT_EQ(normal->doctorHeaderLabel()->plainText(), "工号：D1007\n心内科,高血压");
  auto applying = std::make_shared<KSPersonalDoctorCell>(kit::TableViewCellStyle::Default, "p");
  applying->setDoctorModel(doctor("0"));
  EXPECT_EQ(applying->doctorHeaderLabel()->plainText(), "我正在申请的私人医生：D1007\n心内科,高血压");
  auto personal = std::make_shared<KSPersonalDoctorCell>(kit::TableViewCellStyle::Default, "p");
  // This flag picks the prefix of the heading. The cell above leaves it unset and gets the wording
  // for an application; with the flag set the wording is that of the current personal doctor.
  personal->setIsCurrentPersonalDoctor(true);
  auto odd = doctor("0");
  // The heading is rich text, so tags and ampersands in a doctor's fields have to be escaped
  // before they are put into it. The plain text must then give back exactly what the fields hold.
  odd->jobNumber = "<b>7</b>&";
  odd->specialtyText = "</font><font size=40>外科";
  personal->setDoctorModel(odd);
  EXPECT_EQ(personal->doctorHeaderLabel()->plainText(), "我的私人医生：<b>7</b>&\n</font><font size=40>外科");
  // Parses the marked-up text itself: a run of size 40 would mean that the font tag in
  // specialtyText had been taken as formatting.
  for (const auto& run : kit::RichText::parse(personal->doctorHeaderLabel()->text()).runs) EXPECT_NE(run.size, 40);
}

TEST_F(KSDoctorCellsTest, TheSameDoctorAgainRenewsTheCountsButNotThePhotograph) {
  server->setReply("/p/7.png",
                   kstest::FakeReply::text(kstest::pngBytes({80, 80}, kit::Color::rgba(0.3, 0.5, 0.9)), "image/png"));
  auto cell = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, "x");
  // Images are compared by identity in these tests, which relies on imageNamed returning the same
  // object for the same name.
  auto placeholder = kit::Image::imageNamed("doctor_placeHolder_avatar");
  auto d = doctor("0", server->baseURL() + "/p/7.png");
  cell->setDoctorModel(d);
  // Checked before settle(), while the download is still under way.
  EXPECT_EQ(cell->avatarImageView()->image(), placeholder);
  settle();
  auto photo = cell->avatarImageView()->image();
  ASSERT_NE(photo, placeholder);
  EXPECT_EQ(photo->size(), (kit::Size{80, 80}));

  d->praiseCount = "36";
  d->unreadAnswersCount = "1";
  // With both caches emptied, loading the photograph again would need a second request. The single
  // request counted below therefore proves that the cell did not load it again, and not merely
  // that a cache answered.
  kit::RemoteImageLoader::shared()->clearMemory();
  kit::RemoteImageLoader::shared()->clearDisk();
  cell->setDoctorModel(d);
  settle();
  EXPECT_EQ(cell->likesLabel()->text(), "36");
  EXPECT_FALSE(cell->newMsgImageView()->isHidden());
  EXPECT_EQ(cell->avatarImageView()->image(), photo);
  EXPECT_EQ(server->requestsTo("/p/7.png").size(), 1u);

  // The id is still "7", so a matching id alone must not keep the old photograph on the cell.
  cell->setDoctorModel(doctor("0"));  // another doctor, without a photograph
  EXPECT_EQ(cell->avatarImageView()->image(), placeholder);
}

TEST_F(KSDoctorCellsTest, TheDisclosureIndicatorIsTheTabsChevron) {
  auto cell = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, "x");
  cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  auto chevron = std::dynamic_pointer_cast<kit::ImageView>(cell->accessoryView());
  ASSERT_TRUE(chevron);
  EXPECT_EQ(chevron->image(), kit::Image::imageNamed("health_doctor_cell_indicator"));
  cell->setAccessoryType(kit::TableViewCellAccessoryType::None);
  EXPECT_EQ(cell->accessoryView(), chevron);  // other types leave it
}

class KSDoctorFilterTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    filter = std::make_shared<KSDoctorFilterViewController>();
    filter->view()->setFrame({0, 0, 320, 455});
    window->addSubview(filter->view());
    filter->finishedPickBlock = [this](const std::optional<std::string>& s) { picks.push_back(s); };
  }
  void TearDown() override {
    filter.reset();
    WindowTest::TearDown();
  }
  std::shared_ptr<KSDoctorFilterViewController> filter;
  // What the filter reported, in order: a specialty's name, no value for all doctors, or "-1" when
  // the touch chose nothing.
  std::vector<std::optional<std::string>> picks;
};

TEST_F(KSDoctorFilterTest, TheListIsAsHighAsItsRowsUpToEight) {
  // A row for all doctors comes before the specialties, each row is 40 high, and the height stops
  // at eight rows. Three specialties give (3 + 1) * 40 = 160. Seven fill the eight rows exactly
  // and need no scrolling; eight make nine rows, so the height stays 320 and the table scrolls.
  const struct {
    size_t specialties;
    double height;
    bool scrolls;
  } cases[] = {{0, 40, false}, {3, 160, false}, {7, 320, false}, {8, 320, true}, {15, 320, true}};
  for (const auto& c : cases) {
    filter->dataSource.clear();
    for (size_t i = 0; i < c.specialties; ++i) filter->dataSource.push_back("科" + std::to_string(i));
    filter->didMoveToParentViewController(nullptr);
    auto table = filter->mainTableView();
    EXPECT_EQ(table->frame(), (Rect{165, 15, 150, c.height})) << c.specialties;
    EXPECT_EQ(table->isScrollEnabled(), c.scrolls) << c.specialties;
    EXPECT_EQ(table->numberOfRowsInSection(0), static_cast<long>(c.specialties + 1));
    // The background reaches 2 beyond the table on the left and right, 9 above it and 1 below it,
    // so it has to grow with the table.
    EXPECT_EQ(filter->bgImageView()->frame(), (Rect{163, 6, 154, c.height + 10}));
  }
}

TEST_F(KSDoctorFilterTest, RowsPickASpecialtyAllDoctorsOrNothing) {
  filter->dataSource = {"心内科", "儿科"};
  filter->didMoveToParentViewController(nullptr);
  window->layoutIfNeeded();
  auto table = filter->mainTableView();
  auto first = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->textLabel()->text(), "全部医师");
  EXPECT_EQ(first->textLabel()->textColor(), kit::Color::rgba(96 / 255.0, 73 / 255.0, 10 / 255.0));
  // Row 0 is taken by the entry for all doctors, so row 2 shows dataSource[1].
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "儿科");

  // The table starts at y = 15 and x = 165. Adding one row of 40 and half a row gives y = 75, the
  // middle of the second row, and x = 240 is the middle of the table's width. The last touch, at x
  // = 60, lies left of the table.
  window->tapAt({240, 15 + 40 + 20});  // "心内科"
  window->tapAt({240, 15 + 20});       // "全部医师"
  window->tapAt({60, 300});            // beside the list
  runUntilIdle();
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks[0], "心内科");
  EXPECT_EQ(picks[1], std::nullopt);
  EXPECT_EQ(picks[2], "-1");

  // Reopened with other specialties, the rows follow.
  filter->dataSource = {"眼科"};
  filter->didMoveToParentViewController(nullptr);
  window->layoutIfNeeded();
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "眼科");
}

}  // namespace
