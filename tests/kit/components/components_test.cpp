/*
 * Checks five parts of the component kit on a live window: the push client, the progress overlay,
 * the strip that slides in at the top, the markup parser and the label that draws its result. The
 * fixture hangs a 320 by 568 root view in the window, and each test that draws or taps puts its
 * components under that view. Time moves only when a test asks: runUntilIdle lets queued callbacks
 * run, and fastForwardBy carries animations and delays forward, so checks before and after such a
 * call see two different states. The label's tests share a small delegate that collects the
 * addresses of tapped links.
 */
#include <gtest/gtest.h>

#include "kit/components/progress_hud.h"
#include "kit/components/push_client.h"
#include "kit/components/rich_text_label.h"
#include "kit/components/top_bar_message.h"
#include "kit/views/gesture.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

class ComponentsTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    root = std::make_shared<View>(Rect{0, 0, 320, 568});
    window->addSubview(root);
  }
  void TearDown() override {
    // GoogleTest destroys the fixture after TearDown returns, so without this reset the view would
    // outlive the base class's teardown.
    root.reset();
    WindowTest::TearDown();
  }
  ViewPtr root;
};

TEST_F(ComponentsTest, ThePushClientRecordsAndReportsOnALaterTurn) {
  auto push = PushClient::shared();
  std::vector<std::optional<std::string>> reported;
  // The callback holds `reported` by reference, so it has to run before the test's scope ends; the
  // runUntilIdle below sees to that.
  push->setTagsAlias(std::nullopt, "A100",
                     [&](int code, const PushClient::Tags& tags, const std::optional<std::string>& alias) {
                       EXPECT_EQ(code, 0);
                       EXPECT_FALSE(tags);
                       reported.push_back(alias);
                     });
  // The alias can be read back as soon as the call returns, while the callback still waits for a
  // later turn.
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(push->alias(), "A100");
  runUntilIdle();
  // An ASSERT, since indexing the vector below is undefined if nothing was reported.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "A100");
  // An empty alias reads back as no alias at all, and an empty callback is accepted. The call
  // still counts as a request, which makes two. The client comes from shared(), so the count also
  // relies on no earlier request being left in it.
  push->setTagsAlias(std::nullopt, "", {});
  EXPECT_FALSE(push->alias());
  EXPECT_EQ(push->requests().size(), 2u);
}

TEST_F(ComponentsTest, TheOverlayCoversTheViewAndHidesAnimated) {
  auto first = ProgressHUD::showHUDAddedTo(root, true);
  auto second = ProgressHUD::showHUDAddedTo(root, false);
  EXPECT_EQ(first->frame(), root->bounds());
  EXPECT_EQ(root->subviews().back(), second);
  EXPECT_EQ(window->hitTest({100, 300}), second);  // touches stop at the overlay
  EXPECT_EQ(ProgressHUD::allHUDsForView(root).size(), 2u);
  // The result counts the overlays this call starts to hide: both the first time, none the second,
  // although both are still in the tree while they fade.
  EXPECT_EQ(ProgressHUD::hideAllHUDsForView(root, true), 2u);
  EXPECT_EQ(ProgressHUD::hideAllHUDsForView(root, true), 0u);  // already going
  EXPECT_EQ(first->superview(), root);
  fastForwardBy(1);
  EXPECT_TRUE(root->subviews().empty());
}

TEST_F(ComponentsTest, ADimmingOverlayShadesWhatItCoversAndAPlainOneDoesNot) {
  root->setBackgroundColor(Color::whiteColor());
  auto plain = ProgressHUD::showHUDAddedTo(root, false);
  EXPECT_FALSE(plain->dimBackground());
  // Each call draws the window afresh, so the same lambda serves before and after the overlay
  // changes. The point (5, 5) lies near the corner, away from what an overlay shows in its middle.
  auto corner = [&] {
    auto picture = window->renderImage(1);
    return picture->pixelAt(5, 5);
  };
  EXPECT_NEAR(corner().red(), 1, 1e-9);
  // Hidden without animation, so the next picture isn't mixed with a fading plain overlay.
  plain->hide(false);
  auto dimmed = ProgressHUD::showHUDAddedTo(root, false, true);
  EXPECT_TRUE(dimmed->dimBackground());
  Color shaded = corner();
  // White at half strength gives 1 * 0.5 = 0.5, but an 8-bit channel can only hold 127/255 or
  // 128/255, about 0.498 or 0.502, hence the wider tolerance. Alpha stays 1 because the background
  // beneath is opaque.
  EXPECT_NEAR(shaded.red(), 0.5, 0.01);  // white under half-transparent black
  EXPECT_NEAR(shaded.blue(), 0.5, 0.01);
  EXPECT_NEAR(shaded.alpha(), 1, 1e-9);
}

TEST_F(ComponentsTest, TheTopBarMessageSlidesInStaysAndGoes) {
  auto message = TopBarMessage::showInView(root, 64, "新密码长度为6-20", TopBarMessage::Type::Error);
  EXPECT_EQ(TopBarMessage::currentMessageInView(root), message);
  fastForwardBy(TopBarMessage::kAnimationDuration);
  EXPECT_DOUBLE_EQ(message->frame().origin.y, 64);
  EXPECT_EQ(message->frame().size.width, 320);
  // A view has one current message: showing another takes the first out of the tree at once, with
  // no time passing for a slide out.
  auto replacement = TopBarMessage::showInView(root, 64, "昵称不能为空");
  EXPECT_FALSE(message->superview());
  EXPECT_EQ(TopBarMessage::currentMessageInView(root), replacement);
  // Covers the whole life of a strip: one animation in, the display time, one animation out, and a
  // tenth of a second to spare.
  fastForwardBy(TopBarMessage::kAnimationDuration * 2 + replacement->displayDuration() + 0.1);
  EXPECT_FALSE(replacement->superview());
  EXPECT_FALSE(TopBarMessage::currentMessageInView(root));
}

// A strip ends above a text field it would cover, in a box of its own or
// deeper, while its words fit with a little padding; a field lower down, a
// hidden one or one too high for the words leaves it whole.
TEST_F(ComponentsTest, TheTopBarMessageLeavesATextFieldUnderItInSight) {
  // fieldTop is measured in the host, whichever box the field sits in. The full strip is 44 high,
  // so a field at 40 or 36 cuts it to that height, one at 44 only touches its edge, and one at 12
  // leaves too little room for the words, which brings back the full 44.
  struct Case {
    double fieldTop;
    bool hidden;
    bool inBox;
    double height;  // of the strip in place
  } cases[] = {
      {40, false, false, 40},  {40, false, true, 40}, {36, false, false, 36}, {44, false, false, 44},
      {100, false, false, 44}, {40, true, false, 44}, {12, false, false, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fieldTop);
    // A new host for each case, so no strip or field of the last one can affect the next.
    auto host = std::make_shared<View>(Rect{0, 0, 320, 400});
    root->addSubview(host);
    auto box = std::make_shared<View>(Rect{20, c.inBox ? 30.0 : 0.0, 200, 200});
    host->addSubview(box);
    // The box's offset is taken off again: in a box at 30 a field meant for 40 gets y = 10, and so
    // stands at the same height in the host as one in a box at 0.
    auto field = std::make_shared<TextField>(Rect{0, c.fieldTop - box->frame().y(), 145, 29});
    field->setHidden(c.hidden);
    box->addSubview(field);
    auto message = TopBarMessage::showInView(host, 0, "体重合适的输入范围为13.7 ~ 150");
    fastForwardBy(TopBarMessage::kAnimationDuration);
    EXPECT_DOUBLE_EQ(message->frame().y(), 0);
    EXPECT_DOUBLE_EQ(message->frame().height(), c.height);
    // Only a shortened strip has to clear the field. With the field hidden or at 12 the strip
    // keeps its full height and does overlap it.
    if (!c.hidden && c.height < 44) {
      EXPECT_FALSE(message->frame().intersects(field->convertRectToView(field->bounds(), host.get())));
    }
    // The words stay whole inside the strip.
    const Rect words = message->subviews().front()->frame();
    EXPECT_GE(words.y(), 0);
    EXPECT_LE(words.maxY(), message->frame().height());
    message->dismiss(false);
    host->removeFromSuperview();
  }
}

TEST_F(ComponentsTest, MarkupBecomesStyledRunsAndLinks) {
  // `text` is what remains once tags are taken out and entities are decoded, and `links` is how
  // many separate links are found.
  struct Case {
    const char* markup;
    const char* text;
    size_t links;
  } cases[] = {
      {"<font size=14 color='#808080'>已阅读并同意</font><a href='terms'><font size=15 "
       "color='#86a829'>使用条款及隐私协议</font></a>",
       "已阅读并同意使用条款及隐私协议", 1},
      {"<p>one</p><p>two<br>three</p>", "one\ntwo\nthree\n", 0},
      {"a &lt;b&gt; &amp; <b>bold</b> <unknown>kept</unknown>", "a <b> & bold kept", 0},
      {"unclosed <a href=x>link", "unclosed link", 1},
      {"stray </b> close and < alone", "stray  close and < alone", 0},
      // Signs with no tag after them, closings with nothing open.
      {"a < b < c", "a < b < c", 0},
      {"1 < / 2 <// 3 <> 4 < b>5", "1 < / 2 <// 3 <> 4 5", 0},
      {"</b></b><b>x</b></b>y<a href=y>z</a></a>", "xyz", 1},
      {"<p align=center>a</p></p></p><p align=right>b", "a\nb", 0},
      // A link opened inside a link ends it; to the same address, the two are one.
      {"<a href=x>a<b>b<a href=x>c</a></b></a>", "abc", 1},
      {"<a href=x>a<b>b<a href=y>c</a></b></a>", "abc", 2},
  };
  // Line breaks come from the tags: in the second case each closing p and the br give one newline,
  // hence "one\ntwo\nthree\n". Surplus closing p tags add none, as "a\nb" shows.
  for (const auto& c : cases) {
    RichText rich = RichText::parse(c.markup);
    EXPECT_EQ(rich.text, c.text) << c.markup;
    EXPECT_EQ(rich.links.size(), c.links) << c.markup;
  }
  // However deep links are written one in another, their texts together
  // are within the text: no link holds another's.
  for (const char* address : {"x", "y"}) {
    std::string nested;
    // With "x" every link has the same address; with "y" the addresses alternate, so neighbours
    // can't be merged into one.
    for (int i = 0; i < 2000; ++i) nested += std::string("<a href=") + (i % 2 ? address : "x") + ">";
    nested += std::string(2000, 't');
    for (int i = 0; i < 2000; ++i) nested += "</a>";
    RichText rich = RichText::parse(nested);
    size_t linked = 0;
    // If every link held the text nested in it, the sum would be 2000 * 2000, four million,
    // instead of 2000.
    for (const auto& link : rich.links) linked += link.text.size();
    EXPECT_EQ(rich.text.size(), 2000u);
    EXPECT_EQ(linked, 2000u) << address;
  }
  RichText terms = RichText::parse(cases[0].markup);
  EXPECT_EQ(terms.links[0].url, "terms");
  EXPECT_EQ(terms.links[0].text, "使用条款及隐私协议");
  ASSERT_FALSE(terms.runs.empty());
  // The font tag inside the link wins for the last run: 15, not the 14 of the words before it.
  EXPECT_EQ(terms.runs.back().size, 15);
}

struct LinkCatcher : RichTextLabelDelegate {
  std::vector<std::string> urls;
  void richTextLabelDidSelectLinkWithURL(RichTextLabel&, const std::string& url) override { urls.push_back(url); }
};

TEST_F(ComponentsTest, EscapedTextStaysTextInsideMarkup) {
  // The string closes a font tag and opens a red one. Taken as markup it would end the outer size
  // of 15 and start another style, so a single plain run of size 15 proves that none of it was
  // read as tags.
  const std::string outside = R"(<b>A&B</b> "x" 'y' </font><font color='#ff0000'>)";
  RichText rich = RichText::parse("<font size=15>" + escapeMarkup(outside) + "</font>");
  EXPECT_EQ(rich.text, outside);
  ASSERT_EQ(rich.runs.size(), 1u);
  EXPECT_FALSE(rich.runs[0].bold);
  EXPECT_EQ(rich.runs[0].size, 15);
  EXPECT_FALSE(rich.runs[0].color);
  EXPECT_EQ(escapeMarkup("工号 12"), "工号 12");
  // 39 and hexadecimal 4E2D name real characters and are decoded. Zero and D800, a surrogate, name
  // none, so those references stay as written.
  EXPECT_EQ(RichText::parse("&#39;&#x4E2D;&#0;&#xD800;").text, "'中&#0;&#xD800;");  // bad numbers stay text
}

TEST_F(ComponentsTest, ALinkTapReachesTheDelegateAndTheSizeFollowsTheText) {
  auto label = std::make_shared<RichTextLabel>(Rect{10, 100, 300, 0});
  label->setText(
      "<font size=14 color='#808080'>已阅读并同意</font><a href='terms'><font size=15 "
      "color='#86a829'>使用条款及隐私协议</font></a>");
  Size size = label->optimumSize();
  // Six characters at 14 and nine at 15 make 84 + 135 = 219, less one point for rounding. Staying
  // under 300 means the text fits the label's width on one line.
  EXPECT_GT(size.width, 14 * 6 + 15 * 9 - 1);
  EXPECT_LT(size.width, 300);
  EXPECT_GT(size.height, 14);
  label->setFrame({10, 100, size.width, size.height});
  root->addSubview(label);
  auto catcher = std::make_shared<LinkCatcher>();
  label->setDelegate(catcher);
  // The frame is in the label's own coordinates, so the taps below add the label's origin, 10 and
  // 100, to reach window coordinates.
  auto link = label->frameOfLink(0);
  ASSERT_TRUE(link);
  EXPECT_GT(link->origin.x, 14 * 6 - 1);
  window->tapAt({10 + 5, 100 + size.height / 2});  // plain text
  EXPECT_TRUE(catcher->urls.empty());
  window->tapAt({10 + link->origin.x + link->size.width / 2, 100 + link->origin.y + link->size.height / 2});
  EXPECT_EQ(catcher->urls, std::vector<std::string>{"terms"});
}

TEST_F(ComponentsTest, ALinkInsideAViewWithATapRecognizerStillGetsItsTap) {
  // A content area that ends editing on a tap, as forms do.
  auto content = std::make_shared<View>(Rect{0, 0, 320, 400});
  int contentTaps = 0;
  content->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++contentTaps; }));
  root->addSubview(content);
  auto label = std::make_shared<RichTextLabel>(Rect{10, 100, 300, 40});
  label->setText("<font size=15>提交失败，</font><a href='ReSubmit'>请重新提交。</a>");
  content->addSubview(label);
  auto catcher = std::make_shared<LinkCatcher>();
  label->setDelegate(catcher);
  auto link = label->frameOfLink(0);
  ASSERT_TRUE(link);
  window->tapAt({10 + link->origin.x + link->size.width / 2, 100 + link->origin.y + link->size.height / 2});
  EXPECT_EQ(catcher->urls, std::vector<std::string>{"ReSubmit"});
  // The link's tap is not shared: the recognizer on the view around the label must not fire for it
  // as well.
  EXPECT_EQ(contentTaps, 0);
  // Without links the label lets the content have the tap.
  label->setText("本次测量结束");
  window->tapAt({20, 110});
  EXPECT_EQ(contentTaps, 1);
}

// A paragraph's own alignment: the centred title stands in the middle of
// the label in pixels, the left-aligned paragraph under it starts at the
// left edge, and a link in a right-aligned paragraph is tapped where drawn.
TEST_F(ComponentsTest, ParagraphsKeepTheirOwnAlignment) {
  // Only the two paragraphs that name an alignment are listed, and the value is accepted in
  // capitals too.
  EXPECT_EQ(RichText::parse("<p align=center>a</p><p align='RIGHT'>b</p><p>c</p>").paragraphs.size(), 2u);
  auto label = std::make_shared<RichTextLabel>(Rect{0, 0, 280, 120});
  label->setText(
      "<p align=center><font size=19 color=black>定位成功！</font></p><p align=left><font size=14>"
      "您的位置：</font></p><p align=right><a href='go'>前往</a></p>");
  label->setBackgroundColor(Color::whiteColor());
  root->addSubview(label);
  auto image = snapshotView(*label, 1);
  // The ink of each line: the first and last column with a dark pixel.
  auto inkColumns = [&](int top, int bottom) {
    // -1 stands for no ink found, which the assertion on the title's first column relies on.
    int first = -1, last = -1;
    for (int x = 0; x < 280; ++x)
      for (int y = top; y < bottom; ++y)
        if (image->pixelAt(x, y).red() < 0.5) {
          if (first < 0) first = x;
          last = x;
          // One dark pixel is enough for a column; the break leaves only the inner loop, and the
          // scan goes on with the next x.
          break;
        }
    return std::pair{first, last};
  };
  const auto title = inkColumns(2, 20);
  ASSERT_GE(title.first, 0);
  EXPECT_NEAR((title.first + title.second) / 2.0, 140, 8);  // "！" inks only its left half
  const auto place = inkColumns(28, 40);
  EXPECT_LE(place.first, 3);
  auto link = label->frameOfLink(0);
  ASSERT_TRUE(link);
  EXPECT_NEAR(link->maxX(), 280, 1);
  auto catcher = std::make_shared<LinkCatcher>();
  label->setDelegate(catcher);
  // The label and the root both start at the origin, so the link's frame serves as window
  // coordinates unchanged.
  window->tapAt({link->midX(), link->midY()});
  EXPECT_EQ(catcher->urls, std::vector<std::string>{"go"});
}

}  // namespace
