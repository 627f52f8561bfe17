/*
 * Builds the input fields, captions, messages and chart texts of the measuring screens, and
 * carries a pressed reading through login, posting and the reaction to the result. The value
 * fields reach their screen through a weak delegate, so editing one tells the screen that its
 * entered reading may differ from the stored one. A submission starts in passLoginGate, which
 * fixes the reading in a PressedReading before the asynchronous login; the same object must then
 * reach finishSubmission, which compares it with what the screen holds by then. The chart helpers
 * measure and draw with one text style, so measured boxes fit the drawn text.
 */
#include "measurement/KSCheckScreenSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/graphics/image.h"
#include "kit/graphics/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/window.h"
#include "ui/UIView+ViewDraw.h"

namespace KSCheckScreen {

kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }
kit::Color rgb(grades::Rgb colour) { return rgb(colour.r, colour.g, colour.b); }

// Each band's limit serves as the lower limit of the next band, so the last band's limit is left
// out. Limits 10, 20, 30 with start 0 give 0, 10, 20. Writing the test as i + 1 < size avoids the
// unsigned wrap of size - 1 on an empty table, which yields just the start.
std::vector<double> lowerLimits(std::span<const grades::Band> bands, double start) {
  std::vector<double> limits{start};
  for (size_t i = 0; i + 1 < bands.size(); ++i) limits.push_back(bands[i].limit);
  return limits;
}

kit::Color valueTextColor() { return kit::Color::white(52 / 255.0); }
kit::Color fieldBorderColor() { return kit::Color::white(176 / 255.0); }

kit::Value wheel(const std::vector<std::string>& rows) {
  kit::Value column = kit::Value::array();
  for (const auto& row : rows) column.push_back(row);
  return column;
}

// Both ends are included: the pairs {0, 2} and {5, 5} give the wheels "0", "1", "2" and "5". A
// pair whose first number is larger gives a wheel without rows, so the later wheels keep their
// positions.
kit::Value digitWheels(const std::vector<std::pair<int, int>>& ranges) {
  kit::Value wheels = kit::Value::array();
  for (const auto& [from, to] : ranges) {
    std::vector<std::string> rows;
    for (int digit = from; digit <= to; ++digit) rows.push_back(std::to_string(digit));
    wheels.push_back(wheel(rows));
  }
  return wheels;
}

std::shared_ptr<NumericalInputTextField> valueField(const kit::Rect& frame, const std::string& inputTitle,
                                                    const std::string& placeHolder, kit::Value wheels, double fontSize,
                                                    const std::weak_ptr<kit::TextFieldDelegate>& delegate) {
  auto field = UIViewViewDraw::numericalInputOnlyTextFieldWithFrame(
      frame, 0, inputTitle, placeHolder, kit::TextAlignment::Center,
      [fontSize, delegate](const std::shared_ptr<kit::TextField>& f) {
        f->setTextColor(valueTextColor());
        UIViewViewDraw::drawBorderColor(*f, fieldBorderColor(), 1);
        f->setFont(kit::Font::boldSystemFontOfSize(fontSize));
        f->setDelegate(delegate);
      });
  field->setDataSourceDict(std::move(wheels));
  // The screen is looked up again at each event and held weakly, so the field's callbacks do not
  // keep it alive. If the delegate is gone, or is not a KSCheckItemsBaseViewController, both
  // callbacks below do nothing.
  auto screen = [delegate] { return std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(delegate.lock()); };
  field->setRefusalAction([screen](const std::string& words) {
    if (auto self = screen()) showMessageOnParent(*self, words);
  });
  // A number entered by hand is no longer the submitted record's: its
  // advice goes, and the results tab shows the new number.
  field->addAction(
      [screen](kit::Control&) {
        if (auto self = screen()) self->enteredReadingMayHaveChanged();
      },
      kit::ControlEventEditingChanged);
  return field;
}

std::shared_ptr<KSDateTimePickTextField> timeField(const kit::Rect& frame, double fontSize) {
  // The result block is empty here; stampTimeOnEntry sets the one that notices a picked time.
  auto field = KSDateTimePickTextField::initWithFrame(
      frame, kit::DatePickerMode::DateAndTime,
      [](kit::DateFormatter& formatter) { formatter.setDateFormat(kTimeFormat); },
      [](kit::Date, const std::string&) {});
  field->setFont(kit::Font::boldSystemFontOfSize(fontSize));
  // A whole time in our font is about as wide as the narrow fields.
  field->setAdjustsFontSizeToFitWidth(true);
  field->setMinimumFontSize(10);
  return field;
}

void stampTimeOnEntry(const std::vector<std::shared_ptr<NumericalInputTextField>>& valueFields,
                      const std::shared_ptr<KSDateTimePickTextField>& time) {
  // Its result block runs only for the member's own turns of the picker.
  auto picked = std::make_shared<bool>(false);
  // The flag is shared with the end-of-editing action of every value field below. Nothing sets it
  // back to false, so one picked time ends the automatic stamping for as long as these fields
  // exist.
  time->setResultBlock([picked](kit::Date, const std::string&) { *picked = true; });
  // A time of the member's own (opening the picker takes the current one) is
  // another reading than the stored one.
  std::weak_ptr<kit::TextFieldDelegate> screen = valueFields.empty() ? nullptr : valueFields.front()->delegate();
  // The screen comes from the first value field's delegate, so that delegate must be set before
  // this function is called. Without value fields the pointer is empty and this action does
  // nothing.
  time->addAction(
      [screen](kit::Control&) {
        if (auto self = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(screen.lock()))
          self->enteredReadingMayHaveChanged();
      },
      kit::ControlEventEditingChanged | kit::ControlEventEditingDidEnd);
  // Held weakly so that the value fields' actions do not own the time field.
  std::weak_ptr<KSDateTimePickTextField> weakTime = time;
  for (const auto& field : valueFields) {
    // Only an editing that changed the value enters one.
    auto before = std::make_shared<std::string>();
    // Remembers the text at the start of this field's editing, for the comparison at its end.
    // Opening a field on "120" and leaving it at "120" keeps the time; leaving it at "125" stamps
    // the current one.
    field->addAction([before](kit::Control& c) { *before = static_cast<kit::TextField&>(c).text(); },
                     kit::ControlEventEditingDidBegin);
    field->addAction(
        [before, picked, weakTime](kit::Control& c) {
          auto t = weakTime.lock();
          if (t && !*picked && static_cast<kit::TextField&>(c).text() != *before)
            t->setOwnText(KSDataHelper::fetchRightNowTimeStringWithFormat(kTimeFormat));
        },
        kit::ControlEventEditingDidEnd);
  }
}

std::shared_ptr<kit::Label> captionUnder(const kit::View& field, const std::string& text, bool shrinks) {
  const kit::Rect f = field.frame();
  auto label = UIViewViewDraw::labelWithFrame({f.x(), f.maxY(), f.width(), f.height()}, text,
                                              kit::Font::boldSystemFontOfSize(16), valueTextColor(), false,
                                              [shrinks](const std::shared_ptr<kit::Label>& l) {
                                                l->setTextAlignment(kit::TextAlignment::Center);
                                                if (shrinks) {
                                                  l->setAdjustsFontSizeToFitWidth(true);
                                                  l->setMinimumScaleFactor(0.5);
                                                }
                                              });
  return label;
}

void setFieldsEditable(const std::vector<std::shared_ptr<kit::TextField>>& fields, bool editable) {
  for (const auto& field : fields) {
    // Null entries are allowed and skipped, so a caller can pass a field it has not created.
    if (!field) continue;
    field->setEnabled(editable);
    field->layer()->setBorderWidth(editable ? 1 : 0);
  }
}

void showMessage(kit::ViewController& screen, const std::string& text) {
  kit::TopBarMessage::showInView(screen.view(), 0, text);
}

void showMessageOnParent(kit::ViewController& screen, const std::string& text) {
  auto parent = screen.parentViewController();
  if (!parent) {
    showMessage(screen, text);
    return;
  }
  // The strip is placed in the navigation controller's own view, so it needs the bar's bottom edge
  // as its offset; at 0 it would start level with the top of that view.
  if (auto nav = std::dynamic_pointer_cast<kit::NavigationController>(parent)) {
    const auto& bar = nav->navigationBar();
    kit::TopBarMessage::showInView(nav->view(), bar->frame().maxY(), text, kit::TopBarMessage::Type::Message, bar);
    return;
  }
  kit::TopBarMessage::showInView(parent->view(), 0, text);
}

// Reads the current frames, so it has to be called again after the chart or the advice view
// changes size. With the chart ending at 400 and the advice at 380 the height is 415; with 380 and
// 400 it is 400. Equal edges count as the advice's and get no margin, and a missing chart counts
// as 0.
void fitContentToChartAndAdvice(KSCheckItemsBaseViewController& screen) {
  const double adviceBottom = screen.adviceTextWebView()->frame().maxY();
  auto chart = screen.valueIndicatorView();
  const double chartBottom = chart ? chart->frame().maxY() : 0;
  const double height = chartBottom > adviceBottom ? chartBottom + 15 : adviceBottom;
  screen.contentView()->setContentSize({kit::Screen::mainScreen()->bounds().width(), height});
}

double adviceHeight(double tall, double other) {
  const double height = kit::Screen::mainScreen()->bounds().height();
  // The tolerance is far smaller than the gap between neighbouring doubles near 568, so this
  // amounts to an exact comparison: 568 gives `tall`, 568.5 gives `other`.
  return std::fabs(height - 568) < 2.220446049250313e-16 ? tall : other;
}

double doubleValue(const std::string& text) { return kit::doubleValue(kit::Value(text)); }

long integerValue(const std::string& text) { return static_cast<long>(kit::integerValue(kit::Value(text))); }

std::string rangeWords(const std::string& quantity, ranges::Range range) {
  char text[64];
  // %g drops trailing zeros, so 35.0 and 42.5 read "35 ~ 42.5". Each number takes at most 13
  // characters and the fixed words 27 bytes in UTF-8, which fits the 64-byte buffer; longer
  // wording needs a new count.
  std::snprintf(text, sizeof text, "合适的输入范围为%g ~ %g", range.low, range.high);
  return quantity + text;
}

// The caller has already evaluated every condition when this runs, so a later check cannot rely on
// an earlier one having passed. An empty list passes, and without showTips a failure is reported
// through the return value alone.
bool passesChecks(std::initializer_list<Check> checks, bool showTips,
                  const std::function<void(const std::string&)>& show) {
  for (const Check& check : checks) {
    if (!check.failed) continue;
    if (showTips && show) show(check.message);
    return false;
  }
  return true;
}

// `then` must hold a function, as it is called without a test, while `refused` may be empty.
// Neither runs when the reading is already stored or when the screen is gone by the time the gate
// answers.
void passLoginGate(KSCheckItemsBaseViewController& screen, AfterLoginGate then,
                   std::function<void(KSCheckItemsBaseViewController& screen)> refused) {
  // Taken before anything else, because the fields and the instrument can change while the member
  // signs in.
  PressedReading pressed{screen.pressedReading(), screen.enteredReading()};
  if (screen.isStoredReading(pressed.entered)) {
    screen.showSubmitMessage(KSCheckItemsBaseViewController::kAlreadyStoredMessage);
    return;
  }
  auto user = KSUserModel::currentUser();
  // Noted before the gate starts, from the user's state at the press; afterwards a sign-in could
  // already have changed the answer.
  screen.setDidPresentedLoginViewControllerForSubmit(!user->isCurrentUserValid());
  auto weak = screen.weakAs<KSCheckItemsBaseViewController>();
  user->operationAuthorizeWithFinishBlock(
      [weak, pressed = std::move(pressed), then = std::move(then), refused = std::move(refused)](bool authorized) {
        auto self = weak.lock();
        if (!self) return;
        if (authorized) then(*self, pressed);
        else if (refused) refused(*self);
      },
      false);
}

// The overlay goes up after the gate has let the member through, so a refusal leaves nothing to
// remove. It is not taken down here: `post` must lead to finishSubmission, on failure too, or the
// screen stays covered. `pressed` was fixed before editing ends, so field actions fired by
// endEditing do not alter it.
void submitThroughLoginGate(KSCheckItemsBaseViewController& screen, AfterLoginGate post) {
  passLoginGate(screen, [post = std::move(post)](KSCheckItemsBaseViewController& self, const PressedReading& pressed) {
    self.view()->endEditing(true);
    kit::ProgressHUD::showHUDAddedTo(self.view(), true);
    post(self, pressed);
  });
}

void finishSubmission(KSCheckItemsBaseViewController& screen, const PressedReading& pressed, const kit::OptError& error,
                      KSHealthDataModel& record, long type, std::function<void()> afterAdviceShown) {
  // Comes before the error test so that the overlay goes on both outcomes. After an error the
  // function leaves the reading unmarked, so it can be submitted again.
  kit::ProgressHUD::hideAllHUDsForView(screen.view(), true);
  if (error) {
    KSDataHelper::tipsAlertWithTitle("提交失败", error->localizedDescription, "确定");
    return;
  }
  // Another reading came since the press (a new measurement, another
  // instrument, a reconnection): what the screen shows is no longer what was
  // stored, and the record's advice is not shown beside it.
  const bool replaced = pressed.instrument && screen.pressedReading() != pressed.instrument;
  // `replaced` has to be worked out before this call, while the screen's reading can still be
  // compared with the pressed one. For typed values pressed.instrument is empty, so `replaced` is
  // false.
  screen.dropInstrumentReading(pressed.instrument);
  screen.readingWasStored(pressed.entered);
  screen.postLasetestHealthCheckDataUpdateNotificationWithHealthType(type);
  // The post succeeded even if the screen has moved on, so the bookkeeping and the notification
  // above happen first. What is skipped is the advice, the tab change and afterAdviceShown.
  if (replaced) return;
  screen.pasteAdviceTextOntoWebView(record.adviceModel ? record.adviceModel->adviceHTMLString() : std::string());
  auto weak = screen.weakAs<KSCheckItemsBaseViewController>();
  // Runs on a later turn, when the screen may have closed or taken a newer reading; hence the weak
  // pointer and the fresh look at isAdviceShown.
  kit::dispatchMain([weak, afterAdviceShown = std::move(afterAdviceShown)] {
    auto self = weak.lock();
    if (!self) return;
    // Without advice, or with a newer reading since, the results tab stays.
    if (self->isAdviceShown()) {
      const auto& tabs = self->segmentedControl();
      tabs->setSelectedSegmentIndex(1);
      // Sent explicitly so that the control's handlers also run for a selection made in code.
      tabs->sendActionsForControlEvents(kit::ControlEventValueChanged);
    }
    // Runs whether or not the tab was switched, provided the screen still exists.
    if (afterAdviceShown) afterAdviceShown();
  });
}

// Manual entry is tested first and so takes precedence over the instrument mode.
long buttonStateAfterSubmission(KSCheckItemsBaseViewController& screen) {
  if (screen.isCurrentManualInputMode()) return KSCheckItemsBaseViewController::kButtonSubmit;
  // A reading that arrived while the stored one was posted is offered next.
  if (screen.isCurrentViewControllerBlueToothMode()) return screen.buttonStateForInstrumentReading();
  return KSCheckItemsBaseViewController::kButtonSubmit;
}

namespace {

// Shared by textSize and the drawing functions; a style changed in one place alone would make the
// measured sizes wrong for the drawn text.
kit::TextStyle chartStyle(double fontSize) {
  kit::TextStyle style;
  style.font = kit::Font::systemFontOfSize(fontSize);
  style.color = kit::Color::blackColor();
  style.alignment = kit::TextAlignment::Center;
  return style;
}

}  // namespace

kit::Size textSize(const std::string& text, double fontSize, double width) {
  kit::TextLayout layout(text, chartStyle(fontSize), width);
  return layout.size();
}

void drawText(kit::Canvas& canvas, const std::string& text, double fontSize, const kit::Rect& box) {
  // Centred in the box both ways; a text taller than the box starts at its top.
  const kit::Size size = textSize(text, fontSize, box.width());
  // In a box at y 100 with height 40, a text 20 high starts at 110. A text 50 high would give -5,
  // which max turns into 0, so it starts at 100 and runs 10 past the bottom.
  const double top = box.y() + std::max(0.0, (box.height() - size.height) / 2);
  canvas.drawText(text, {box.x(), top, box.width(), size.height}, chartStyle(fontSize));
}

// Returns the box it drew in, so a caller can place other things against it. A 40 by 12 text
// centred at x 100 with y 50 as its bottom occupies x 80 to 120 and y 38 to 50.
kit::Rect drawTextCentredAt(kit::Canvas& canvas, const std::string& text, double fontSize, double centreX, double y,
                            bool yIsBottom) {
  const kit::Size size = textSize(text, fontSize);
  const kit::Rect box{centreX - size.width / 2, yIsBottom ? y - size.height : y, size.width, size.height};
  canvas.drawText(text, box, chartStyle(fontSize));
  return box;
}

std::shared_ptr<kit::Button> indicatorButton() {
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  auto image = kit::Image::imageNamed(kIndicatorImageName);
  button->setImage(image);
  // Without the image the button gets a zero size instead of a null access. The frame starts at
  // the origin, so placing the marker is left to the caller.
  const kit::Size size = image ? image->size() : kit::Size{};
  button->setFrame({0, 0, size.width, size.height});
  return button;
}

}  // namespace KSCheckScreen
