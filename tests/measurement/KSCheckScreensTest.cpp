#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "api/RecordRanges.h"
#include "check_screens_test.h"
#include "core/KSLoginNavigationController.h"
#include "instruments/body_scale_simulator.h"
#include "instruments/bp_simulator.h"
#include "instruments/ecg_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "instruments/pulse_oximeter_simulator.h"
#include "instruments/thermometer_simulator.h"
#include "kit/components/top_bar_message.h"
#include "kit/views/animation.h"
#include "kit/views/window.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"
#include "measurement/ecg_recording.h"
#include "ui/NumericalInputTextField.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using Panel = KSBLEConnectionProgressView;

class KSCheckScreensTest : public kstest::CheckScreensTest {
 protected:
  void expectECGSignInCancelledIsNotAskedAgain(bool afterSubmit);
  struct InstrumentCase {
    const char* name;
    std::function<std::shared_ptr<void>(const std::string& identifier)> add;
    // Measures with the instrument connected; empty: connecting is enough here.
    std::function<void(KSCheckItemsBaseViewController&, void* instrument)> measure;
  };
  // Every instrument's screen, with a way to put one of its instruments in range.
  std::vector<InstrumentCase> instrumentCases();
};

std::vector<KSCheckScreensTest::InstrumentCase> KSCheckScreensTest::instrumentCases() {
  using Monitor = kstest::BloodPressureMonitorSimulator;
  using Meter = kstest::GlucoseMeterSimulator;
  using Thermometer = kstest::ThermometerSimulator;
  return {
      {cls::kBloodPressure,
       [this](const std::string& id) { return std::make_shared<Monitor>(backend(), Monitor::Family::spple, id); },
       [this](KSCheckItemsBaseViewController& screen, void* instrument) {
         ASSERT_TRUE(press(screen));
         settle();
         ASSERT_TRUE(static_cast<Monitor*>(instrument)->send({Monitor::sppleResult(126, 81, 70, 2026, 1, 2, 3, 4)}));
         settle();
         EXPECT_EQ(buttonTitle(screen), "提交");
       }},
      {cls::kBloodGlucose,
       [this](const std::string& id) { return std::make_shared<Meter>(sharedBackend(), Meter::Family::sjmEpg, id); },
       nullptr},
      {cls::kBloodOxygen,
       [this](const std::string& id) {
         return std::make_shared<kstest::PulseOximeterSimulator>(sharedBackend(), "POD", id);
       },
       nullptr},
      {cls::kECG,
       [this](const std::string& id) {
         return std::make_shared<kstest::ECGRecorderSimulator>(backend(), kstest::ECGRecorderSimulator::Model::brdg,
                                                               id);
       },
       nullptr},
      {cls::kTemperature,
       [this](const std::string& id) {
         return std::make_shared<Thermometer>(sharedBackend(), Thermometer::Family::iBT11Uart, "", id);
       },
       nullptr},
      {cls::kWeight,
       [this](const std::string& id) {
         return std::make_shared<kstest::BodyScaleSimulator>(sharedBackend(), "Electronic Scales BH", id);
       },
       nullptr},
  };
}

TEST_F(KSCheckScreensTest, EveryScreenIsMadeByItsClassName) {
  for (const char* name :
       {cls::kBloodPressure, cls::kBloodGlucose, cls::kBloodOxygen, cls::kTemperature, cls::kWeight}) {
    auto made = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(kit::ClassRegistry::shared().make(name));
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(made->className(), name);
    EXPECT_TRUE(made->coreCheckDevice()) << name;
    EXPECT_TRUE(made->valueIndicatorView()) << name;
  }
}

// The "手动录入" link of the failure tip on the screens that offer it: the
// value and time fields turn editable with a border, and "提交" stays.
TEST_F(KSCheckScreensTest, TheManualInputLinkOpensTheFieldsForTyping) {
  struct Case {
    const char* name;
    std::function<std::vector<std::shared_ptr<kit::TextField>>(KSCheckItemsBaseViewController&)> fields;
  };
  const Case cases[] = {
      {cls::kBloodGlucose,
       [](KSCheckItemsBaseViewController& s) {
         auto& g = dynamic_cast<KSBloodGlucoseCheckViewController&>(s);
         return std::vector<std::shared_ptr<kit::TextField>>{g.resultTextField(), g.dateTextField()};
       }},
      {cls::kTemperature,
       [](KSCheckItemsBaseViewController& s) {
         auto& t = dynamic_cast<KSTemperatureCheckViewController&>(s);
         return std::vector<std::shared_ptr<kit::TextField>>{t.temperatureTextField(), t.dateTextField()};
       }},
      {cls::kWeight,
       [](KSCheckItemsBaseViewController& s) {
         auto& w = dynamic_cast<KSWeightCheckViewController&>(s);
         return std::vector<std::shared_ptr<kit::TextField>>{w.weigthTextField(), w.dateTextField()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
    ASSERT_TRUE(screen);
    for (const auto& field : c.fields(*screen)) EXPECT_FALSE(field->isEnabled());
    advance(10.5);  // nothing in range
    ASSERT_EQ(panelState(*screen), Panel::kStateFailed);
    ASSERT_TRUE(ui->tapLink("手动录入"));
    advance(1);
    EXPECT_TRUE(screen->isCurrentManualInputMode());
    EXPECT_EQ(buttonTitle(*screen), "提交");
    for (const auto& field : c.fields(*screen)) {
      EXPECT_TRUE(field->isEnabled());
      EXPECT_EQ(field->layer()->borderWidth(), 1);
    }
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

// A number typed key by key with more digits than the field's wheels hold
// is taken whole, never cut to fit, and refused aloud by the screen's range
// check: nothing is posted.
TEST_F(KSCheckScreensTest, ANumberTooLongForTheWheelsIsTakenWholeAndRefusedAloud) {
  using Fields = std::function<std::vector<std::shared_ptr<kit::TextField>>(KSCheckItemsBaseViewController&)>;
  const Fields bloodPressure = [](KSCheckItemsBaseViewController& s) {
    auto& b = dynamic_cast<KSBloodPressureCheckViewController&>(s);
    return std::vector<std::shared_ptr<kit::TextField>>{b.systolicPressureTextField(), b.diastolicPressureTextField(),
                                                        b.pulseTextField()};
  };
  const Fields temperature = [](KSCheckItemsBaseViewController& s) {
    return std::vector<std::shared_ptr<kit::TextField>>{
        dynamic_cast<KSTemperatureCheckViewController&>(s).temperatureTextField()};
  };
  const Fields glucose = [](KSCheckItemsBaseViewController& s) {
    auto& g = dynamic_cast<KSBloodGlucoseCheckViewController&>(s);
    g.measureTypeTextField()->didSelectedAtRow(0);
    return std::vector<std::shared_ptr<kit::TextField>>{g.resultTextField()};
  };
  const Fields weight = [](KSCheckItemsBaseViewController& s) {
    return std::vector<std::shared_ptr<kit::TextField>>{
        dynamic_cast<KSWeightCheckViewController&>(s).weigthTextField()};
  };
  struct Case {
    const char* name;
    const char* setting;  // the item's hand-entry switch
    Fields fields;
    std::vector<std::string> typed;  // one per field
    const char* message;
    bool onParent;  // the temperature screen's strip is its parent's
  };
  const Case cases[] = {
      {cls::kTemperature, "Type_2", temperature, {"365"}, "体温合适的输入范围为30 ~ 45", true},
      {cls::kTemperature, "Type_2", temperature, {"400"}, "体温合适的输入范围为30 ~ 45", true},
      {cls::kBloodPressure, "Type_0", bloodPressure, {"1200", "80", "70"}, "收缩压合适的输入范围为30 ~ 300", false},
      {cls::kBloodPressure, "Type_0", bloodPressure, {"120", "8000", "70"}, "舒张压合适的输入范围为20 ~ 200", false},
      {cls::kBloodPressure, "Type_0", bloodPressure, {"120", "80", "7000"}, "脉率合适的输入范围为0 ~ 220", false},
      {cls::kBloodGlucose, "Type_6", glucose, {"560"}, "血糖合适的输入范围为2 ~ 30", false},
      {cls::kBloodGlucose, "Type_6", glucose, {"5.62"}, "", false},
      {cls::kWeight, "Type_9", weight, {"6000"}, "体重合适的输入范围为1 ~ 150", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed.front());
    storeDataInputSetting(kit::Value::array({{{c.setting, false}}}));
    auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
    ASSERT_TRUE(screen);
    const auto fields = c.fields(*screen);
    ASSERT_EQ(fields.size(), c.typed.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      for (char key : c.typed[i]) ASSERT_TRUE(ui->typeText(fields[i], std::string(1, key)));
      ASSERT_TRUE(ui->typeText(fields[i], "\n"));
      EXPECT_EQ(fields[i]->text(), c.typed[i]);
    }
    advance(1);
    const size_t posted = exchange->postCount();
    const bool refused = *c.message;
    if (!refused) exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    EXPECT_EQ(messageIn(c.onParent ? nav->view() : screen->view()), c.message);
    EXPECT_EQ(exchange->postCount(), posted + (refused ? 0 : 1));
    // A number the range takes is stored as typed.
    if (!refused) {
      EXPECT_EQ(exchange->lastRecord()["sugar"], c.typed.front());
    }
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

// The fields a number is typed into by hand on a measuring screen, in the
// screen's order (a period picked on the glucose screen, which asks for one),
// and its time field.
std::vector<std::shared_ptr<NumericalInputTextField>> numberFieldsOf(KSCheckItemsBaseViewController& s) {
  if (auto* t = dynamic_cast<KSTemperatureCheckViewController*>(&s)) return {t->temperatureTextField()};
  if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(&s)) {
    g->measureTypeTextField()->didSelectedAtRow(0);
    return {g->resultTextField()};
  }
  if (auto* b = dynamic_cast<KSBloodPressureCheckViewController*>(&s))
    return {b->systolicPressureTextField(), b->diastolicPressureTextField(), b->pulseTextField()};
  return {dynamic_cast<KSWeightCheckViewController&>(s).weigthTextField()};
}
std::shared_ptr<KSDateTimePickTextField> timeFieldOf(KSCheckItemsBaseViewController& s) {
  if (auto* t = dynamic_cast<KSTemperatureCheckViewController*>(&s)) return t->dateTextField();
  if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(&s)) return g->dateTextField();
  if (auto* b = dynamic_cast<KSBloodPressureCheckViewController*>(&s)) return b->dateTextField();
  return dynamic_cast<KSWeightCheckViewController&>(s).dateTextField();
}
// The weight screen stores only for a member whose stature it knows.
struct KnownStature {
  KnownStature() { KSUserModel::currentUser()->stature = kit::Value("170"); }
  ~KnownStature() { KSUserModel::currentUser()->stature = std::nullopt; }
};

// Every field where a number is typed by hand, with what a member may type
// or paste into it: a comma is the decimal mark, full-width digits are
// digits, what is no part of a number is refused with a word, and the
// service is handed the number in plain form when the screen's range takes
// it.
TEST_F(KSCheckScreensTest, EveryNumberFieldReadsWhatTheMemberMeansAndRefusesTheRestAloud) {
  const KnownStature stature;
  struct Field {
    const char* screen;
    const char* setting;              // the item's hand-entry switch
    size_t index;                     // the field under test
    std::vector<std::string> others;  // what the other fields hold
    const char* key;                  // the record's member
    std::function<bool(double)> inRange;
    const char* rangeWords;
  };
  const Field fields[] = {
      {cls::kTemperature,
       "Type_2",
       0,
       {},
       "temperature",
       [](double v) { return v >= 30 && v <= 45; },
       "体温合适的输入范围为30 ~ 45"},
      {cls::kBloodGlucose,
       "Type_6",
       0,
       {},
       "sugar",
       [](double v) { return v >= 2 && v <= 30; },
       "血糖合适的输入范围为2 ~ 30"},
      {cls::kBloodPressure,
       "Type_0",
       0,
       {"", "25", "70"},
       "sbp",
       [](double v) { return v >= 30 && v <= 300; },
       "收缩压合适的输入范围为30 ~ 300"},
      {cls::kBloodPressure,
       "Type_0",
       1,
       {"120", "", "70"},
       "dbp",
       [](double v) { return v >= 20 && v <= 200; },
       "舒张压合适的输入范围为20 ~ 200"},
      {cls::kBloodPressure,
       "Type_0",
       2,
       {"120", "80", ""},
       "pulse",
       [](double v) { return v > 0 && v <= 220; },
       "脉率合适的输入范围为0 ~ 220"},
      {cls::kWeight,
       "Type_9",
       0,
       {},
       "weight",
       [](double v) { return v >= 14.5 && v <= 150; },
       "体重合适的输入范围为14.5 ~ 150"},
  };
  struct Input {
    std::vector<std::string> keys;  // one insertion each: a key, or a paste
    const char* shown;
    const char* refusal;  // the words of the last refusal while typing
    double number;        // what the range check reads
  };
  const Input inputs[] = {
      {{"2", ",", "5"}, "2.5", "", 2.5},
      {{"２", ".", "５"}, "2.5", "", 2.5},
      {{"0", "3", "6", ".", "5"}, "36.5", "", 36.5},
      {{"3", "6", ".", "5", "5", "5"}, "36.555", "", 36.555},
      {{"1", "e", "2"}, "12", NumericalInputTextField::kNotANumberWords, 12},
      {{"1", ".", "2", "．"}, "1.2", NumericalInputTextField::kSecondPointWords, 1.2},
      {{"-", "3"}, "-3", "", -3},
      {{}, "", "", 0},
      {{"36.5kg"}, "", NumericalInputTextField::kNotANumberWords, 0},
  };
  for (const Field& f : fields) {
    for (const Input& in : inputs) {
      std::string typed;
      for (const auto& key : in.keys) typed += key;
      SCOPED_TRACE(std::string(f.key) + " \"" + typed + "\"");
      storeDataInputSetting(kit::Value::array({{{f.setting, false}}}));
      auto screen = showScreen<KSCheckItemsBaseViewController>(f.screen);
      ASSERT_TRUE(screen);
      const auto shown = numberFieldsOf(*screen);
      for (size_t i = 0; i < f.others.size(); ++i)
        if (i != f.index) shown[i]->setText(f.others[i]);
      const auto& field = shown[f.index];
      for (const auto& key : in.keys) ASSERT_TRUE(ui->typeText(field, key));
      EXPECT_EQ(field->text(), in.shown);
      // The refusal is told in the strip at the top, which leaves the field in sight.
      EXPECT_EQ(messageIn(nav->view()), in.refusal);
      if (auto strip = kit::TopBarMessage::currentMessageInView(nav->view())) {
        advance(kit::TopBarMessage::kAnimationDuration);
        EXPECT_FALSE(strip->frame().intersects(field->convertRectToView(field->bounds(), nav->view().get())));
      }
      screen->view()->endEditing(true);
      advance(3);
      timeFieldOf(*screen)->setText("2026-12-17 08:30:00");
      const size_t posted = exchange->postCount();
      const bool taken = f.inRange(in.number);
      if (taken) exchange->answer();
      ASSERT_TRUE(press(*screen));
      settleNet();
      EXPECT_EQ(exchange->postCount(), posted + (taken ? 1 : 0));
      if (taken) EXPECT_EQ(exchange->lastRecord()[f.key], in.shown);
      else
        EXPECT_EQ(messageIn(std::string(f.screen) == cls::kTemperature ? nav->view() : screen->view()), f.rangeWords);
      kit::setRootViewController(ui->windowPtr(), nullptr);
      settle();
    }
  }
}

// Every field typed by hand, with a value just outside what a record holds
// (the service would refuse it): the screen refuses it, naming the field's
// range, and posts nothing. For the weight the member's stature narrows the
// range to the BMI a record holds.
TEST_F(KSCheckScreensTest, AValueTheServiceWouldRefuseIsRefusedOnTheScreenWithItsRange) {
  struct Field {
    const char* screen;
    const char* setting;
    size_t index;
    std::vector<std::string> others;
    const ranges::Range* held;         // what a record holds of the field, if bounded alone
    const char* stature;               // the member's, in cm
    std::vector<std::string> refused;  // beside the values just outside `held`
    const char* words;                 // what the refusal begins with
  };
  const Field fields[] = {
      {cls::kTemperature, "Type_2", 0, {}, &ranges::kTemperature, "", {}, "体温合适的输入范围为"},
      {cls::kBloodGlucose, "Type_6", 0, {}, &ranges::kGlucose, "", {}, "血糖合适的输入范围为"},
      {cls::kBloodPressure, "Type_0", 0, {"", "25", "70"}, &ranges::kSystolic, "", {}, "收缩压合适的输入范围为"},
      {cls::kBloodPressure, "Type_0", 1, {"280", "", "70"}, &ranges::kDiastolic, "", {}, "舒张压合适的输入范围为"},
      {cls::kBloodPressure, "Type_0", 1, {"120", "", "70"}, nullptr, "", {"120", "130"}, "舒张压应低于收缩压"},
      {cls::kBloodPressure, "Type_0", 2, {"120", "80", ""}, &ranges::kPulse, "", {}, "脉率合适的输入范围为"},
      {cls::kWeight, "Type_9", 0, {}, &ranges::kWeight, "170", {"6.5", "14.4"}, "体重合适的输入范围为14.5 ~ 150"},
      {cls::kWeight, "Type_9", 0, {}, &ranges::kWeight, "100", {"100.1", "4.9"}, "体重合适的输入范围为5 ~ 100"},
  };
  for (const Field& f : fields) {
    KSUserModel::currentUser()->stature = *f.stature ? std::optional<kit::Value>(kit::Value(f.stature)) : std::nullopt;
    std::vector<std::string> values = f.refused;
    char outside[32];
    if (f.held)
      for (double v : {f.held->low - 0.1, f.held->high + 0.1}) {
        std::snprintf(outside, sizeof outside, "%g", v);
        values.emplace_back(outside);
      }
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string(f.screen) + " field " + std::to_string(f.index) + " \"" + value + "\"");
      storeDataInputSetting(kit::Value::array({{{f.setting, false}}}));
      auto screen = showScreen<KSCheckItemsBaseViewController>(f.screen);
      ASSERT_TRUE(screen);
      const auto shown = numberFieldsOf(*screen);
      for (size_t i = 0; i < f.others.size(); ++i)
        if (i != f.index) shown[i]->setText(f.others[i]);
      ASSERT_TRUE(ui->typeText(shown[f.index], value + "\n"));
      advance(3);
      timeFieldOf(*screen)->setText("2026-12-17 08:30:00");
      const size_t posted = exchange->postCount();
      ASSERT_TRUE(press(*screen));
      settleNet();
      EXPECT_EQ(exchange->postCount(), posted);
      const std::string said = messageIn(std::string(f.screen) == cls::kTemperature ? nav->view() : screen->view());
      EXPECT_EQ(said.rfind(f.words, 0), 0u) << said;
      kit::setRootViewController(ui->windowPtr(), nullptr);
      settle();
    }
  }
  KSUserModel::currentUser()->stature = std::nullopt;
}

// After a submission the screen shows the record's advice; a number then
// entered by hand, typed or turned on the wheels, is not that record's: the
// advice goes and the results tab shows the new number, as it does for a
// new instrument reading.
TEST_F(KSCheckScreensTest, ANumberEnteredAfterASubmissionStandsWithoutTheSubmittedAdvice) {
  const KnownStature stature;
  struct Case {
    const char* screen;
    const char* setting;
    std::vector<std::string> submitted;
  };
  const Case cases[] = {
      {cls::kTemperature, "Type_2", {"36.555"}},
      {cls::kBloodGlucose, "Type_6", {"5.6"}},
      {cls::kBloodPressure, "Type_0", {"120", "80", "70"}},
      {cls::kWeight, "Type_9", {"65.5"}},
  };
  for (const Case& c : cases) {
    for (const bool onTheWheels : {false, true}) {
      SCOPED_TRACE(std::string(c.screen) + (onTheWheels ? " turned" : " typed"));
      storeDataInputSetting(kit::Value::array({{{c.setting, false}}}));
      auto screen = showScreen<KSCheckItemsBaseViewController>(c.screen);
      ASSERT_TRUE(screen);
      const auto fields = numberFieldsOf(*screen);
      for (size_t i = 0; i < fields.size(); ++i) ASSERT_TRUE(ui->typeText(fields[i], c.submitted[i] + "\n"));
      exchange->answer();
      ASSERT_TRUE(press(*screen));
      settleNet();
      advance(1);
      ASSERT_NE(adviceText(*screen).find(kAdviceWords), std::string::npos);
      ASSERT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);

      const auto& field = fields.front();
      if (onTheWheels) {
        ASSERT_TRUE(ui->tap(field));
        const auto& wheels = field->inputPickerView();
        ASSERT_TRUE(wheels->userSelectRow(wheels->selectedRowInComponent(0) == 0 ? 1 : 0, 0));
      } else {
        ASSERT_TRUE(ui->typeText(field, "3"));
      }
      EXPECT_NE(field->text(), c.submitted.front());
      EXPECT_FALSE(screen->isAdviceShown());
      EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 0);
      EXPECT_EQ(adviceText(*screen).find(kAdviceWords), std::string::npos);
      screen->view()->endEditing(true);
      kit::setRootViewController(ui->windowPtr(), nullptr);
      settle();
    }
  }
}

// The strip shown over the window, if any.
std::shared_ptr<kit::TopBarMessage> stripUnder(const kit::View& view) {
  for (const auto& sub : view.subviews()) {
    if (auto strip = std::dynamic_pointer_cast<kit::TopBarMessage>(sub)) return strip;
    if (auto strip = stripUnder(*sub)) return strip;
  }
  return nullptr;
}

// The range named after 提交 on a hand-entry screen leaves the value boxes in
// sight, from the moment the strip slides in until it has gone.
TEST_F(KSCheckScreensTest, TheRangeShownAfterSubmitLeavesTheValueBoxesInSight) {
  const std::pair<const char*, const char*> screens[] = {{cls::kTemperature, "Type_2"},
                                                         {cls::kBloodGlucose, "Type_6"},
                                                         {cls::kBloodPressure, "Type_0"},
                                                         {cls::kWeight, "Type_9"}};
  KnownStature stature;
  for (const auto& [name, setting] : screens) {
    SCOPED_TRACE(name);
    storeDataInputSetting(kit::Value::array({{{setting, false}}}));
    auto screen = showScreen<KSCheckItemsBaseViewController>(name);
    ASSERT_TRUE(screen);
    const auto fields = numberFieldsOf(*screen);
    for (const auto& field : fields) ASSERT_TRUE(ui->typeText(field, "999\n"));
    timeFieldOf(*screen)->setText("2026-12-17 08:30:00");
    advance(1);
    ASSERT_TRUE(press(*screen));
    settle();
    const kit::View& window = *ui->windowPtr();
    auto strip = stripUnder(window);
    ASSERT_TRUE(strip);
    EXPECT_NE(strip->title().find("合适的输入范围为"), std::string::npos) << strip->title();
    for (int ticks = 0; strip->superview() && ticks < 200; ++ticks) {
      const kit::Rect shown = strip->convertRectToView(strip->bounds(), &window);
      for (const auto& field : fields) {
        const kit::Rect box = field->convertRectToView(field->bounds(), &window);
        ASSERT_FALSE(shown.intersects(box)) << ticks * 0.05 << " s: strip " << shown.y() << "-" << shown.maxY()
                                            << ", box " << box.y() << "-" << box.maxY();
      }
      advance(0.05);
    }
    EXPECT_FALSE(strip->superview());
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

// A hand-entry screen stands where it rests: its first picture is the one a
// scroll back to the top gives, so a tap aimed where a field first
// stood reaches it.
TEST_F(KSCheckScreensTest, EveryHandEntryScreenFirstStandsWhereAScrollToTheTopPutsIt) {
  const std::pair<const char*, const char*> screens[] = {{cls::kTemperature, "Type_2"},
                                                         {cls::kBloodGlucose, "Type_6"},
                                                         {cls::kBloodPressure, "Type_0"},
                                                         {cls::kWeight, "Type_9"}};
  for (const auto& [name, setting] : screens) {
    SCOPED_TRACE(name);
    storeDataInputSetting(kit::Value::array({{{setting, false}}}));
    auto screen = showScreen<KSCheckItemsBaseViewController>(name);
    ASSERT_TRUE(screen);
    advance(1);
    timeFieldOf(*screen)->setText("2026-12-17 08:30:00");
    settle();
    const auto& content = screen->contentView();
    EXPECT_EQ(content->contentOffset().y, content->minimumContentOffset().y);
    const std::string golden = std::string("hand_entry_") + name;
    expectGolden(golden);
    // Back to the top, as the wheel or a tap on the status bar takes it.
    content->setContentOffset(content->minimumContentOffset(), true);
    advance(1);
    expectGolden(golden);
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

TEST_F(KSCheckScreensTest, TheOxygenAdviceAreaIsTallerOnTheFourInchScreen) {
  for (double height : {568.0, 480.0}) {
    kit::Screen::mainScreen()->setBounds({0, 0, 320, height});
    auto screen = std::make_shared<KSBloodOxygenCheckViewController>();
    screen->view();
    EXPECT_EQ(screen->adviceTextWebView()->frame().height(), height == 568 ? 220 : 132) << height;
  }
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
}

// Signed out, "提交" on a screen in manual entry presents the login first;
// closing it posts nothing.
TEST_F(KSCheckScreensTest, SignedOutTheLoginComesBeforeAnyPost) {
  struct Case {
    const char* name;
    kit::Value setting;
    std::function<void(KSCheckItemsBaseViewController&)> fill;
  };
  const Case cases[] = {
      {cls::kBloodGlucose, kit::Value::array({{{"Type_6", false}}}),
       [](KSCheckItemsBaseViewController& s) {
         auto& g = dynamic_cast<KSBloodGlucoseCheckViewController&>(s);
         g.resultTextField()->setText("5.6");
         g.measureTypeTextField()->didSelectedAtRow(0);
         g.dateTextField()->setText("2026-12-14 07:00:00");
       }},
      {cls::kTemperature, kit::Value::array({{{"Type_2", false}}}),
       [](KSCheckItemsBaseViewController& s) {
         auto& t = dynamic_cast<KSTemperatureCheckViewController&>(s);
         t.temperatureTextField()->setText("36.6");
         t.dateTextField()->setText("2026-12-14 07:00:00");
       }},
      {cls::kWeight, kit::Value::array({{{"Type_9", false}}}),
       [](KSCheckItemsBaseViewController& s) {
         auto& w = dynamic_cast<KSWeightCheckViewController&>(s);
         w.weigthTextField()->setText("60.0");
         w.dateTextField()->setText("2026-12-14 07:00:00");
       }},
  };
  signOut();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeDataInputSetting(c.setting);
    auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
    ASSERT_TRUE(screen);
    c.fill(*screen);
    advance(1);
    ASSERT_EQ(buttonTitle(*screen), "提交");
    ASSERT_TRUE(press(*screen));
    advance(1);
    auto login = std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController());
    ASSERT_TRUE(login);
    EXPECT_TRUE(screen->didPresentedLoginViewController());
    login->dismissViewControllerAnimated(false);
    settleNet();
    EXPECT_EQ(exchange->postCount(), 0u);
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

// Pushed over another screen, as the intervention process pushes them, each
// screen with an instrument shows "connecting" while it searches and, when
// nothing is in range, the failed tip once 10 s have passed: screens that
// let go of the instrument in their view loading must not fail at once.
TEST_F(KSCheckScreensTest, APushedScreenConnectsThenFailsAfterTenSeconds) {
  for (const char* name :
       {cls::kBloodPressure, cls::kECG, cls::kTemperature, cls::kBloodGlucose, cls::kBloodOxygen, cls::kWeight}) {
    SCOPED_TRACE(name);
    auto root = std::make_shared<kit::ViewController>();
    nav = std::make_shared<kit::NavigationController>(root);
    appDelegate->tabs->setViewControllers({nav});
    kit::setRootViewController(ui->windowPtr(), appDelegate->tabs);
    settle();
    auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(kit::ClassRegistry::shared().make(name));
    ASSERT_TRUE(screen);
    nav->pushViewController(screen, true);
    advance(1);
    EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
    if (std::string(name) == cls::kBloodGlucose) expectGolden("glucose_pushed_connecting", 200);
    advance(8.5);
    EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
    advance(1);
    EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
    EXPECT_EQ(dotColour(*screen), "red");
    if (std::string(name) == cls::kBloodGlucose) expectGolden("glucose_pushed_failed", 200);
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

// A screen whose instrument speaks by itself, connected to one that sends
// nothing it can read, says so when the search limit passes, in the way it
// reports that instrument's errors; the connection stays. A screen whose
// instrument spoke, or waits for "开始", says nothing.
TEST_F(KSCheckScreensTest, AnInstrumentThatSendsNothingReadableIsToldAtTheSearchLimit) {
  using Thermometer = kstest::ThermometerSimulator;
  const std::string notWorking = kInstrumentNotWorkingMessage;
  struct Case {
    const char* what;
    const char* name;
    std::function<std::shared_ptr<void>()> inRange;
    std::string said;  // an alert as "title|message", or the strip's message
  };
  const Case cases[] = {
      {"an ECG card advertising a glucose meter's name", cls::kBloodGlucose,
       [this] {
         return std::make_shared<kstest::ECGRecorderSimulator>(backend(), kstest::ECGRecorderSimulator::Model::brdg);
       },
       notWorking},
      {"a thermometer whose frames cannot be read", cls::kTemperature,
       [this] {
         auto t = std::make_shared<Thermometer>(sharedBackend(), Thermometer::Family::tv221u);
         t->setFrame({0x01, 0x02, 0x03});
         return t;
       },
       "测量失败|" + notWorking},
      {"an oximeter that does not answer the handshake", cls::kBloodOxygen,
       [this] {
         auto o = std::make_shared<kstest::PulseOximeterSimulator>(sharedBackend());
         o->setAnswersHandshake(false);
         return o;
       },
       notWorking},
      {"a thermometer read at once", cls::kTemperature,
       [this] {
         auto t = std::make_shared<Thermometer>(sharedBackend(), Thermometer::Family::tv221u);
         t->setReading(2, 36, 50);
         return t;
       },
       ""},
      {"a monitor waiting to be started", cls::kBloodPressure,
       [this] {
         return std::make_shared<kstest::BloodPressureMonitorSimulator>(
             backend(), kstest::BloodPressureMonitorSimulator::Family::spple);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto instrument = c.inRange();
    auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
    ASSERT_TRUE(screen);
    auto said = [&] {
      const std::string alert = alertText();
      return alert.empty() ? messageIn(screen->view()) : alert;
    };
    advance(1);
    ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
    advance(8);
    EXPECT_EQ(said(), "");
    advance(1.5);
    EXPECT_EQ(said(), c.said);
    EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
    if (kstest::openAlertCount() > 0) {
      EXPECT_TRUE(kstest::tapAlertButton("确定"));
    }
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
    instrument.reset();
    settle();
  }
}

// The member's session ended after an ECG recording stopped: "提交" sends the
// member to sign in, and after the sign-in that recording is the one
// uploaded; the card is connected again as the screen comes back.
TEST_F(KSCheckScreensTest, TheECGRecordingPressedOnIsUploadedAfterSignIn) {
  using Recorder = kstest::ECGRecorderSimulator;
  using kstest::ECGRecording;
  Recorder recorder(backend(), Recorder::Model::brdg);
  recorder.setRecording({});
  auto screen = showScreen<KSECGCheckViewController>(cls::kECG);
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(recorder.send(ECGRecording::frames(75, 2, false)));
  settle();
  ASSERT_TRUE(recorder.send({Recorder::finishInstruction()}));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");

  signOut();
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  EXPECT_EQ(exchange->postCount(), 0u);
  ASSERT_TRUE(signInForThePost());
  EXPECT_TRUE(recorder.peripheral()->isConnected());
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "xd");
  const kit::Value details = exchange->lastRecord()["details"];
  ASSERT_EQ(details.size(), 2u);
  for (const auto& segment : details) EXPECT_EQ(segment["heartRate"], "75");
}

// 取消 on the sign-in the ECG screen asks for, as its card connects or
// after 提交, means not now: the card in range connects again as the screen
// comes back and after its link drops, and no sign-in is asked for within a
// minute, until the member presses 开始.
void KSCheckScreensTest::expectECGSignInCancelledIsNotAskedAgain(bool afterSubmit) {
  using Recorder = kstest::ECGRecorderSimulator;
  using kstest::ECGRecording;
  Recorder recorder(backend(), Recorder::Model::brdg);
  recorder.setRecording({});
  if (afterSubmit) signIn();
  else signOut();
  auto screen = showScreen<KSECGCheckViewController>(cls::kECG);
  advance(1);
  if (afterSubmit) {
    ASSERT_TRUE(recorder.send(ECGRecording::frames(75, 2, false)));
    settle();
    ASSERT_TRUE(recorder.send({Recorder::finishInstruction()}));
    settle();
    ASSERT_EQ(buttonTitle(*screen), "提交");
    signOut();
    // The card, let go as the sign-in covers the screen, is out of reach
    // until the sign-in has gone: its next connection is a later one.
    recorder.peripheral()->setConnectAnswer(kit::SimulatedPeripheral::ConnectAnswer::ignore);
    advance(0.5);  // the reading seen before it is pressed
    ASSERT_TRUE(press(*screen));
    advance(1);
  }
  ASSERT_TRUE(presentedLogin());
  ASSERT_TRUE(ui->tapText("取消"));
  advance(1);
  recorder.peripheral()->setConnectAnswer(kit::SimulatedPeripheral::ConnectAnswer::accept);
  // The card's link drops, and it connects again.
  recorder.peripheral()->dropConnection();
  advance(1);
  for (int second = 0; second < 12 && panelState(*screen) == Panel::kStateConnecting; ++second) advance(1);
  if (panelState(*screen) == Panel::kStateFailed) {
    ASSERT_TRUE(ui->tapLink("重新搜索"));
  }
  for (int second = 1; second <= 60; ++second) {
    advance(1);
    ASSERT_FALSE(presentedLogin()) << "asked again " << second << " s after 取消";
  }
  EXPECT_TRUE(recorder.peripheral()->isConnected());
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->tipInfoLabel()->text(), screen->tips()[KSECGCheckViewController::kTipSignIn]);
  ASSERT_TRUE(press(*screen));
  advance(1);
  EXPECT_TRUE(presentedLogin());
}

TEST_F(KSCheckScreensTest, TheECGSignInCancelledAsTheCardConnectsIsNotAskedAgainUntilTheMemberActs) {
  expectECGSignInCancelledIsNotAskedAgain(false);
}

TEST_F(KSCheckScreensTest, TheECGSignInCancelledAfterSubmitIsNotAskedAgainUntilTheMemberActs) {
  expectECGSignInCancelledIsNotAskedAgain(true);
}

// An instrument switched off as it was asked leaves its Connect unanswered:
// on every instrument's screen the other one in range connects within the
// search bar (and the monitor measures); searching again after it went
// (重新搜索), the other one is asked first.
TEST_F(KSCheckScreensTest, AnInstrumentThatNeverAnswersItsConnectGivesWayWithinTheBar) {
  for (const InstrumentCase& c : instrumentCases()) {
    SCOPED_TRACE(c.name);
    auto silent = c.add("silent");
    auto other = c.add("other");
    auto silentPeripheral = backend().peripheral("silent");
    auto otherPeripheral = backend().peripheral("other");
    silentPeripheral->setConnectAnswer(kit::SimulatedPeripheral::ConnectAnswer::ignore);
    backend().setDiscoveryOrder({"silent", "other"});
    auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
    ASSERT_TRUE(screen);
    advance(KSBLEConnectionProgressView::kConnectingSeconds - 1);
    EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
    ASSERT_TRUE(otherPeripheral->isConnected());
    EXPECT_FALSE(silentPeripheral->isConnecting());
    if (c.measure) c.measure(*screen, other.get());
    if (kstest::openAlertCount() > 0) {
      EXPECT_TRUE(kstest::tapAlertButton("确定"));
    }

    otherPeripheral->dropConnection();
    advance(1);
    ASSERT_EQ(panelState(*screen), Panel::kStateFailed);
    ASSERT_TRUE(ui->tapLink("重新搜索"));
    advance(0.5);
    EXPECT_TRUE(otherPeripheral->isConnected());
    EXPECT_FALSE(silentPeripheral->isConnecting());
    EXPECT_EQ(panelState(*screen), Panel::kStateConnected);

    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
    backend().setDiscoveryOrder({});
    backend().removePeripheral("silent");
    backend().removePeripheral("other");
    silent.reset();
    other.reset();
    settle();
  }
}

// A link dropped just after connecting leaves the search running at the
// bar's own pace, whether the drop is told before the hurried bar ends or
// after it, with the connected face shown: an instrument that comes in
// range meanwhile is connected (and the monitor measures); with none, the
// failed face comes only as the bar's own time ends.
TEST_F(KSCheckScreensTest, ALinkDroppedJustAfterConnectingLetsTheSearchGoOnForTheBar) {
  for (const InstrumentCase& c : instrumentCases()) {
    for (auto [another, afterBar] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
      SCOPED_TRACE(std::string(c.name) + (another ? " with another" : " alone") +
                   (afterBar ? ", told after the hurried bar ended" : ", told while it runs"));
      // The oximeter and the thermometer send a reading as they connect: a
      // link dropped after it is lost, not a Connect that came to nothing
      // (their own tests show the reading kept).
      const std::string name = c.name;
      if (name == cls::kBloodOxygen || name == cls::kTemperature) continue;
      auto first = c.add("first");
      auto firstPeripheral = backend().peripheral("first");
      // The other one is in range from the start but found after the first.
      std::shared_ptr<void> other;
      if (another) other = c.add("other");
      backend().setDiscoveryOrder({"first", "other"});
      auto screen = showScreen<KSCheckItemsBaseViewController>(c.name);
      ASSERT_TRUE(screen);
      const double barEnds = kit::currentMediaTime() + KSBLEConnectionProgressView::kConnectingSeconds;
      for (int step = 0; step < 500 && !firstPeripheral->isConnected(); ++step) advance(0.01);
      ASSERT_TRUE(firstPeripheral->isConnected());
      if (afterBar) {
        // The hurried bar runs a thirtieth of its time left.
        for (int step = 0; step < 100 && panelState(*screen) != Panel::kStateConnected; ++step) advance(0.01);
        ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
      } else {
        advance(0.08);
        ASSERT_EQ(panelState(*screen), Panel::kStateConnecting);
      }
      firstPeripheral->dropConnection();
      backend().removePeripheral("first");
      first.reset();
      settle();
      advance(1);
      if (another) {
        auto otherPeripheral = backend().peripheral("other");
        advance(1);
        EXPECT_TRUE(otherPeripheral->isConnected());
        EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
        if (c.measure) c.measure(*screen, other.get());
        if (kstest::openAlertCount() > 0) {
          EXPECT_TRUE(kstest::tapAlertButton("确定"));
        }
      } else {
        advance(barEnds - kit::currentMediaTime() - 0.5);
        EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
        advance(1);
        EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
      }

      kit::setRootViewController(ui->windowPtr(), nullptr);
      settle();
      backend().setDiscoveryOrder({});
      if (another) backend().removePeripheral("other");
      other.reset();
      settle();
    }
  }
}

}  // namespace
