/*
 * Checks the terms screen inside the sign-in flow: its title, layout and text, and that a person
 * can scroll to the end but not edit. The text view does not scroll by itself; it is laid out in
 * full inside an outer scroll view, which takes the drags.
 */
#include <gtest/gtest.h>

#include "core/KSProtocolAgreementViewController.h"
#include "sign_in_flow_test.h"

namespace {

class KSProtocolAgreementTest : public kstest::SignInFlowTest {
 protected:
  std::shared_ptr<KSProtocolAgreementViewController> open() {
    auto terms = std::make_shared<KSProtocolAgreementViewController>();
    // Must come before the flow opens, so that the title the screen sets replaces this one.
    terms->setTitle("别的标题");  // the screen sets its own
    openFlow(terms);
    return terms;
  }
};

TEST_F(KSProtocolAgreementTest, ShowsTheLogoCaptionAndTermsUnderItsOwnTitle) {
  auto terms = open();
  EXPECT_EQ(terms->title(), "服务条款");
  EXPECT_EQ(flow->navigationBar()->topItem()->title(), "服务条款");
  EXPECT_TRUE(ui->findByText("Kestova健康服务条款"));
  auto logo = terms->logoImageView();
  ASSERT_TRUE(logo->image());
  EXPECT_EQ(logo->frame(), (kit::Rect{124, 8, 72, 72}));
  // The caption starts 8 points below the logo: 8 + 72 + 8 = 88.
  EXPECT_EQ(terms->logoLabel()->frame().y(), 88);
  EXPECT_EQ(terms->textView()->text(), KSProtocolAgreementViewController::protocolText());
  EXPECT_EQ(terms->textView()->frame().width(), 304);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/protocol_agreement.png"));
}

TEST_F(KSProtocolAgreementTest, TheWholeTextIsReachedByScrollingAndCannotBeChanged) {
  auto terms = open();
  auto scroll = terms->scrollView();
  auto text = terms->textView();
  EXPECT_FALSE(text->isScrollEnabled());
  EXPECT_EQ(scroll->frame().height(), 568 - 64);
  EXPECT_EQ(scroll->contentSize().height, text->frame().maxY() + 8);
  // If the text fitted the screen, the drags below would prove nothing.
  ASSERT_GT(scroll->contentSize().height, scroll->frame().height());

  // A person drags the text up until it stops: its end comes into view.
  for (int i = 0; i < 6; ++i) {
    // Each drag moves up by 350 points, and the time that follows lets the scrolling come to rest.
    ui->drag({160, 500}, {160, 150});
    fastForwardBy(2);
  }
  EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
  // Subtracting the offset turns the text's lower edge into a position within the visible area.
  EXPECT_LE(text->frame().maxY() - scroll->contentOffset().y, scroll->frame().height());

  // Selectable, never editable: a tap brings no keyboard to type with.
  EXPECT_TRUE(text->isSelectable());
  EXPECT_FALSE(text->isEditable());
  ui->tap(text);
  EXPECT_FALSE(text->isFirstResponder());
  EXPECT_EQ(text->text(), KSProtocolAgreementViewController::protocolText());
}

}  // namespace
