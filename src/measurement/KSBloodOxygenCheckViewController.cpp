/*
 * Runs the oxygen measurement from connection to stored record. A new connection empties three
 * byte series, performs the handshake and then lets the accessory stream; a reading without an
 * error is appended to the series and replaces the values shown. Pressing "提交" copies the series
 * and the shown time, passes the sign-in gate and posts the copy. If more readings arrived during
 * a successful post, only the stored front of the series is cut off. The lists are changed on the
 * main queue, so the connection and handshake callbacks go through it and hold the screen weakly.
 */
#include "measurement/KSBloodOxygenCheckViewController.h"

#include <algorithm>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "measurement/KSCheckScreenSupport.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"

namespace {

namespace support = KSCheckScreen;

}  // namespace

// Built on first use and then kept, so valueIndicatorView() and direct callers get the same view.
const std::shared_ptr<BloodOxygenIndicatorView>& KSBloodOxygenCheckViewController::bloodOxygenView() {
  if (!bloodOxygenView_)
    bloodOxygenView_ = std::make_shared<BloodOxygenIndicatorView>(kit::Rect{0, 0, KSMainScreen::width(), 130});
  return bloodOxygenView_;
}

// The scan, the handshake and coreCheckDevice() have to reach one and the same accessory, so it is
// made once and kept.
const std::shared_ptr<KSBloodOxygenCheckAccessory>& KSBloodOxygenCheckViewController::bloodOxygenCheckDevice() {
  if (!bloodOxygenCheckDevice_) bloodOxygenCheckDevice_ = std::make_shared<KSBloodOxygenCheckAccessory>();
  return bloodOxygenCheckDevice_;
}

// submitData() posts through this model and hands the same one to finishSubmission(), so it must
// not be made anew on each call.
const std::shared_ptr<KSBloodOxygenDataModel>& KSBloodOxygenCheckViewController::bloodOxygenDataModel() {
  if (!bloodOxygenDataModel_) bloodOxygenDataModel_ = std::make_shared<KSBloodOxygenDataModel>();
  return bloodOxygenDataModel_;
}

// Needs a screen already owned by a shared_ptr, because shared_from_this() supplies the fields'
// delegate; it cannot run from the constructor. The three fields start 65 pt apart, at y 5, 70 and
// 135, which leaves room for a caption under each.
void KSBloodOxygenCheckViewController::layoutDataInputArea() {
  const auto& content = contentView();
  auto responder = std::dynamic_pointer_cast<kit::TextFieldDelegate>(shared_from_this());
  auto makeValueField = [&](const kit::Rect& frame) {
    auto field = UIViewViewDraw::noneCallTextFieldWithFrame(
        frame, 0, "0", kit::TextAlignment::Center, [](const std::shared_ptr<kit::TextField>& f) {
          f->setFont(kit::Font::boldSystemFontOfSize(25));
          f->setTextColor(support::valueTextColor());
          UIViewViewDraw::drawBorderColor(*f, support::fieldBorderColor(), 1);
        });
    field->setDelegateResponder(responder);
    return field;
  };
  oxygenTextField_ = makeValueField({20, 5, 145, 30});
  content->addSubview(oxygenTextField_);
  content->addSubview(support::captionUnder(*oxygenTextField_, "血氧饱和度\t%", true));
  pulseTextField_ = makeValueField({20, 70, 145, 30});
  content->addSubview(pulseTextField_);
  content->addSubview(support::captionUnder(*pulseTextField_, "脉率\tBPM", true));
  dateTextField_ = support::timeField({20, 135, 145, 30}, 15);
  content->addSubview(dateTextField_);
  content->addSubview(support::captionUnder(*dateTextField_, "测量时间", true));
}

void KSBloodOxygenCheckViewController::loadView() {
  KSCheckItemsBaseViewController::loadView();
  resetSubmitData();
  layoutDataInputArea();
  const auto& button = startButton();
  // The shift is relative to the frame the button already has, so running it twice on one button
  // would move it twice.
  button->setFrame(button->frame().offsetBy(30, 25));
  const double top = segmentedControl()->frame().maxY() + 8;
  adviceTextWebView()->setFrame({0, top, KSMainScreen::width(), support::adviceHeight(220, 132)});
  disConnectBlueTooth();
}

void KSBloodOxygenCheckViewController::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  setTitle("血氧检测");
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto weak = weakSelf();
  // The oximeter is the only source: the fields never take typing.
  setDidChangedInputModeStyle([weak](bool) {
    if (auto self = weak.lock())
      support::setFieldsEditable({self->oxygenTextField_, self->pulseTextField_, self->dateTextField_}, false);
  });
  // connectionChanged() asserts the main queue, so the report is passed on through it. The error
  // that comes with the report is not used.
  setDidBlueToothConnectionStateChanged([weak](bool connected, const kit::OptError&) {
    kit::dispatchMain([weak, connected] {
      if (auto self = weak.lock()) self->connectionChanged(connected);
    });
  });
}

// A lost link keeps "提交" if readings are still unsent. A new one clears the series, then the shown
// values unless they are to be kept, and then starts the handshake, whose success opens the
// stream.
void KSBloodOxygenCheckViewController::connectionChanged(bool connected) {
  KS_ASSERT_MAIN_QUEUE();
  const auto& button = startButton();
  if (!connected) {
    // Readings already taken and not yet stored stay submittable.
    if (hasInstrumentReading() && !pulseSubmitData_.empty() && !oxygenValueSubmitData_.empty()) {
      if (button->buttonState() != kButtonSubmit) changeCheckButtonStateTo(kButtonSubmit);
    } else {
      changeCheckButtonStateTo(kButtonStart);
    }
    button->invalidateAllAnimations();
    button->strokeAnimationWithDuration(0.5, 0);
    return;
  }
  // A new connection starts from an empty series: nothing of the last one
  // is submitted as this one's. Back from the sign-in "提交" asked for, the
  // series pressed (stored or on its way) stays shown with its advice, and
  // this connection's series streams on beside it as after a store.
  resetSubmitData();
  measureTime_.clear();
  if (!keepsShownReading()) {
    // Otherwise nothing of it is shown, nor the stored record's advice.
    dropInstrumentReading();
    // The null check covers a connection reported before layoutDataInputArea() has made the
    // fields.
    for (const std::shared_ptr<kit::TextField>& field :
         std::initializer_list<std::shared_ptr<kit::TextField>>{oxygenTextField_, pulseTextField_, dateTextField_})
      if (field) field->setText("");
    dropAdvice();
  }
  changeCheckButtonStateTo(kButtonStart);
  button->invalidateAllAnimations();
  button->strokeAnimationWithDuration(0.5, 1);
  auto weak = weakSelf();
  // Queued last, so the resets above are done before the handshake can bring in readings.
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->bloodOxygenCheckDevice()->startHandshakeWithFinishedBlock([weak](const kit::OptError& error) {
      // An oximeter that never answered is let go by the accessory, and the
      // next one in range tried: the member is told why.
      if (error && error->domain == kStartUnansweredDomain)
        kit::dispatchMain([weak, message = error->localizedDescription] {
          if (auto self = weak.lock()) support::showMessage(*self, message);
        });
      // After any handshake error the stream is not opened, and this callback leaves the button as
      // it is.
      if (error) return;
      kit::dispatchMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->instrumentWasHeard();
        // While the pressed series stays shown the start time is left empty, and readingArrived()
        // fills it in from the first new reading.
        if (!self->keepsShownReading())
          self->measureTime_ = KSDataHelper::fetchRightNowTimeStringWithFormat(support::kTimeFormat);
        // Nothing to submit before the first frame of this connection.
        if (!self->oxygenValueSubmitData_.empty()) self->changeCheckButtonStateTo(kButtonSubmit);
        // The accessory is told to stream only after the start time and the button are settled.
        self->bloodOxygenCheckDevice()->readyForReceiveData();
      });
    });
  });
}

// The three lists are cleared together because one index stands for one reading in all of them.
void KSBloodOxygenCheckViewController::resetSubmitData() {
  KS_ASSERT_MAIN_QUEUE();
  pulseSubmitData_.clear();
  piValueSubmitData_.clear();
  oxygenValueSubmitData_.clear();
}

// Keeps one byte per value: 98 is stored as 0x62, and of a number above 255 only the low eight
// bits remain, so 300 becomes 44. The three pushes belong together, or the lists would differ in
// length.
void KSBloodOxygenCheckViewController::appendSubmitDataWithPivalue(long piValue, long pulseValue, long oxygenValue) {
  KS_ASSERT_MAIN_QUEUE();
  piValueSubmitData_.push_back(static_cast<uint8_t>(piValue & 0xFF));
  pulseSubmitData_.push_back(static_cast<uint8_t>(pulseValue & 0xFF));
  oxygenValueSubmitData_.push_back(static_cast<uint8_t>(oxygenValue & 0xFF));
}

// Tests the texts shown, so only the latest reading is checked and not the whole series. Oxygen
// passes from 1 to 100 and pulse from 51 to 199: an oxygen of 100 is accepted, a pulse of 50 or
// 200 is not.
bool KSBloodOxygenCheckViewController::isValidToSubmitForTips(bool showTips) {
  const long oxygen = support::integerValue(oxygenTextField_->text());
  const long pulse = support::integerValue(pulseTextField_->text());
  return support::passesChecks(
      {
          {dateTextField_->text().empty(), "请填写测量时间"},
          {oxygen < 1 || oxygen > 100, "血氧饱和度合适的输入范围为0 ~ 100"},
          {pulse < 51 || pulse > 199, "脉搏合适的输入范围为50 ~ 200"},
      },
      showTips, [this](const std::string& message) { support::showMessage(*this, message); });
}

void KSBloodOxygenCheckViewController::startConnectToBlueToothDeviceWithDiscoveringResult(
    DiscoveringResultBlock block) {
  auto weak = weakSelf();
  bloodOxygenCheckDevice()->startDiscoveringBloodOxygenServices(
      scanServices(),
      [weak](const kit::OptError& error, const kit::Value&, long oxygen, long pulse, long piValue,
             const std::shared_ptr<kit::BLEPeripheral>& from) {
        deliverFromInstrument(
            weak, from, [error, oxygen, pulse, piValue, from](KSCheckItemsBaseViewController& screen, kit::Date at) {
              // The cast relies on deliverFromInstrument() having been given this screen's own
              // weak pointer.
              static_cast<KSBloodOxygenCheckViewController&>(screen).readingArrived(error, oxygen, pulse, piValue, at,
                                                                                    from);
            });
      },
      std::move(block));
}

// Takes one streamed reading or one error. An error leaves the series and the shown values
// untouched and only puts the button back to "开始".
void KSBloodOxygenCheckViewController::readingArrived(const kit::OptError& error, long oxygen, long pulse, long piValue,
                                                      kit::Date received,
                                                      const std::shared_ptr<kit::BLEPeripheral>& from) {
  if (error) {
    support::showMessage(*this, error->localizedDescription);
    changeCheckButtonStateTo(kButtonStart);
    return;
  }
  // The first reading of a connection gives "开始", every later one "提交".
  const bool seriesBegins = oxygenValueSubmitData_.empty();
  changeCheckButtonStateTo(seriesBegins ? kButtonStart : kButtonSubmit);
  // Must come after seriesBegins is read; the other way round the list would never be empty and
  // the first reading would count as a later one.
  appendSubmitDataWithPivalue(piValue, pulse, oxygen);
  oxygenTextField_->setText(std::to_string(oxygen));
  pulseTextField_->setText(std::to_string(pulse));
  // The text set here is also the time submitData() posts, so the record carries the time of the
  // latest reading accepted before the press.
  dateTextField_->setOwnText(takeInstrumentReading(received, from));
  // A series begun after a stored one has the time of its first reading.
  if (seriesBegins && measureTime_.empty()) measureTime_ = dateTextField_->text();
}

void KSBloodOxygenCheckViewController::instrumentSentNothingReadable() {
  support::showMessage(*this, kInstrumentNotWorkingMessage);
}

// In any other button state a press does nothing here, and no tip is shown, since the state is
// tested before the values.
void KSBloodOxygenCheckViewController::startButtonDidTouchUpInsideAction(kit::Control&) {
  if (startButton()->buttonState() == kButtonSubmit && isValidToSubmitForTips(true)) submitData();
}

// Works on a copy taken at the press, because the oximeter may stream on during sign-in and
// posting, and the lists would then no longer match what was pressed.
void KSBloodOxygenCheckViewController::submitData() {
  auto weak = weakSelf();
  // Stored with the time the member sees for it: its latest reading's.
  Readings readings{oxygenValueSubmitData_, pulseSubmitData_, piValueSubmitData_, dateTextField_->text()};
  support::submitThroughLoginGate(*this, [weak, readings = std::move(readings)](
                                             KSCheckItemsBaseViewController&, const support::PressedReading& pressed) {
    // Sign-in can outlast the screen; if it is gone, nothing is posted.
    auto self = weak.lock();
    if (!self) return;
    self->bloodOxygenDataModel()->postBloodOxygenData(
        readings.oxygen, readings.pulse, readings.pi, readings.time,
        [weak, readings, pressed](const kit::OptError& error, const kit::Value&) {
          auto self = weak.lock();
          if (!self) return;
          // True when the post succeeded but the current instrument reading is no longer the one
          // pressed. After a failure it is false, so nothing is cut from the lists as stored.
          const bool newer = !error && self->pressedReading() != pressed.instrument;
          if (newer) {
            // Readings that came in meanwhile stay, to be submitted next.
            self->forgetStored(readings);
            // No reset block is passed here, unlike below, as it would throw away the newer
            // readings too.
            support::finishSubmission(*self, pressed, error, *self->bloodOxygenDataModel(), 7);
            self->changeCheckButtonStateTo(self->hasInstrumentReading() ? kButtonSubmit : kButtonStart);
            return;
          }
          // With the time cleared, the next series takes its start from its first reading.
          if (!error) self->measureTime_.clear();
          support::finishSubmission(*self, pressed, error, *self->bloodOxygenDataModel(), 7, [weak] {
            if (auto s = weak.lock()) s->resetSubmitData();
          });
          // This holds after an error as well; the next reading brings "提交" back if the series
          // still has entries.
          self->changeCheckButtonStateTo(kButtonStart);
        },
        true);
  });
}

// Cuts the stored readings off the front: with 10 posted and 12 now in each list, the last 2 stay.
// All three lists are compared before any is cut, so they shorten together or not at all.
void KSBloodOxygenCheckViewController::forgetStored(const Readings& stored) {
  KS_ASSERT_MAIN_QUEUE();
  // Of the same connection, the stored ones lead the lists; a new
  // connection began the lists afresh.
  auto leads = [](const kit::Bytes& list, const kit::Bytes& front) {
    // The size is tested first because std::equal would otherwise read past the end of a shorter
    // list.
    return list.size() >= front.size() && std::equal(front.begin(), front.end(), list.begin());
  };
  if (!leads(oxygenValueSubmitData_, stored.oxygen) || !leads(pulseSubmitData_, stored.pulse) ||
      !leads(piValueSubmitData_, stored.pi))
    return;
  // The count cannot exceed the list's size, which the comparison above has already established.
  auto dropFront = [](kit::Bytes& list, size_t count) { list.erase(list.begin(), list.begin() + count); };
  dropFront(oxygenValueSubmitData_, stored.oxygen.size());
  dropFront(pulseSubmitData_, stored.pulse.size());
  dropFront(piValueSubmitData_, stored.pi.size());
}
