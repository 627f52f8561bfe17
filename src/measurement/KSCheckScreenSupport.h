#pragma once
// What the five measuring screens build the same way: their value fields
// and captions, the time field, the switch of fields between read-only and
// editable, the message strip, chart texts, and the reaction to a posted
// record (overlay, "提交失败", the home's notification and the advice tab).
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/Grades.h"
#include "api/RecordRanges.h"
#include "kit/foundation/error.h"
#include "kit/foundation/value.h"
#include "kit/graphics/canvas.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "records/KSHealthDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"

namespace KSCheckScreen {

inline constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// A colour of red, green and blue from 0 to 255.
kit::Color rgb(int r, int g, int b);
// A grade table's band colour.
kit::Color rgb(grades::Rgb colour);
// The lower limit of each band of a grade table, the first band's being
// `start` (where its chart begins).
std::vector<double> lowerLimits(std::span<const grades::Band> bands, double start);

// Grey 52/255 of the values and captions, grey 176/255 of the borders.
kit::Color valueTextColor();
kit::Color fieldBorderColor();

// Digit wheels: one wheel per entry, each the digits from..to as texts.
kit::Value digitWheels(const std::vector<std::pair<int, int>>& ranges);
kit::Value wheel(const std::vector<std::string>& rows);

// A centred digit-picker field in the values' look (bold font of `fontSize`,
// grey text, 1 pt grey border) with the screen as its delegate.
std::shared_ptr<NumericalInputTextField> valueField(const kit::Rect& frame, const std::string& inputTitle,
                                                    const std::string& placeHolder, kit::Value wheels, double fontSize,
                                                    const std::weak_ptr<kit::TextFieldDelegate>& delegate);
// A date-and-time field writing "yyyy-MM-dd HH:mm:ss", bold `fontSize`.
std::shared_ptr<KSDateTimePickTextField> timeField(const kit::Rect& frame, double fontSize);
// A value entered by hand is stamped when the member enters it: each time a
// value field's editing ends, the time field takes the current time, unless
// the member has picked a time of their own on it.
void stampTimeOnEntry(const std::vector<std::shared_ptr<NumericalInputTextField>>& valueFields,
                      const std::shared_ptr<KSDateTimePickTextField>& time);
// The caption under a field: its frame moved to start at the field's bottom
// edge, bold 16 pt, grey, centred; `shrinks` lets it shrink to half size.
std::shared_ptr<kit::Label> captionUnder(const kit::View& field, const std::string& text, bool shrinks);

// Instrument entry: read-only without border; manual entry: editable with a
// 1 pt border.
void setFieldsEditable(const std::vector<std::shared_ptr<kit::TextField>>& fields, bool editable);

// The transient message strip: in the screen's own view, or in its parent's
// (under a navigation bar, when the parent is a navigation controller).
void showMessage(kit::ViewController& screen, const std::string& text);
void showMessageOnParent(kit::ViewController& screen, const std::string& text);

// The content's scrollable size: the screen's width by the lower of the
// chart's and the advice's bottom edges, 15 pt more when the chart's.
void fitContentToChartAndAdvice(KSCheckItemsBaseViewController& screen);

// Height of the advice area: `tall` on a 568 pt screen, `other` on any other.
double adviceHeight(double tall, double other);

// The value of a field's text as the screens read it: empty or unreadable
// text counts 0.
double doubleValue(const std::string& text);
long integerValue(const std::string& text);

// "<quantity>合适的输入范围为<low> ~ <high>", the screens' words for a range.
std::string rangeWords(const std::string& quantity, ranges::Range range);

// The checks in order: the first failing one's message goes to `show` when
// asked; true when all pass.
struct Check {
  bool failed;
  std::string message;
};
bool passesChecks(std::initializer_list<Check> checks, bool showTips,
                  const std::function<void(const std::string&)>& show);

// What "提交" was pressed on: the instrument's reading (none for values
// typed) and the entered reading the fields held.
struct PressedReading {
  std::optional<KSCheckItemsBaseViewController::InstrumentReading> instrument;
  std::string entered;
};
using AfterLoginGate = std::function<void(KSCheckItemsBaseViewController& screen, const PressedReading& pressed)>;

// "提交" was pressed: a reading already stored is not stored again (the
// member is told so). Otherwise takes the reading it was pressed on, notes
// whether the member is sent to sign in and passes the login gate; once let through,
// runs `then` with the screen and that reading, and `refused` (when given)
// each time the gate says no. The screen hands its values in `then` as they
// are at the press: whatever the instruments do while the member signs in,
// nothing is read again.
void passLoginGate(KSCheckItemsBaseViewController& screen, AfterLoginGate then,
                   std::function<void(KSCheckItemsBaseViewController& screen)> refused = nullptr);
// passLoginGate; once let through, ends editing and covers the screen's view
// with the progress overlay before `post`.
void submitThroughLoginGate(KSCheckItemsBaseViewController& screen, AfterLoginGate post);

// After the post of what "提交" was pressed on: hides the overlays of the
// screen's view; an error shows "提交失败" with its description; success
// offers the pressed reading no more (one that arrived since stays
// offered) nor stores it again, posts the home's notification for `type`, and, unless another
// instrument connected since the press, shows the record's advice and, on a
// later turn, the advice tab (then runs `afterAdviceShown`, if any).
void finishSubmission(KSCheckItemsBaseViewController& screen, const PressedReading& pressed, const kit::OptError& error,
                      KSHealthDataModel& record, long type, std::function<void()> afterAdviceShown = nullptr);
// The button after a submission: "提交" in either manual entry; in
// instrument mode "开始", or "提交" for a reading not yet stored.
long buttonStateAfterSubmission(KSCheckItemsBaseViewController& screen);

// Texts of the charts, in the system font, black, centred.
kit::Size textSize(const std::string& text, double fontSize, double width = 0);
void drawText(kit::Canvas& canvas, const std::string& text, double fontSize, const kit::Rect& box);
// Draws the text at its own size with its centre x and top (or bottom) given.
kit::Rect drawTextCentredAt(kit::Canvas& canvas, const std::string& text, double fontSize, double centreX, double y,
                            bool yIsBottom);

// The shared marker image of the band charts.
inline constexpr const char* kIndicatorImageName = "glucose_indicator";
std::shared_ptr<kit::Button> indicatorButton();

}  // namespace KSCheckScreen
