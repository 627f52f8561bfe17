// An oximeter series whose mean is not whole, measured on the oxygen screen
// and submitted to the local service: the record keeps, the advice names and
// the history's board colours one number, the mean as it is shown.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/Grades.h"
#include "check_items_end_to_end_test.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/web/web_view.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSWaveReviews.h"
#include "records/KSReviewHomeCheckResultVC.h"
#include "simulators/pulse_oximeter_simulator.h"

namespace {

class KSOxygenSeriesEndToEndTest : public kstest::CheckItemsEndToEndTest {
 protected:
  void putInstrumentsInRange() override {
    radio = std::make_shared<kit::SimulatedBLEBackend>();
    kit::BLEBackend::setDefaultBackend(radio);
    oximeter = std::make_unique<simulators::PulseOximeterSimulator>(radio);
  }
  void takeInstrumentsAway() override {
    oximeter.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
    radio.reset();
  }

  static std::string rgbText(const kit::Color& c) {
    return std::to_string(std::lround(c.red() * 255)) + "," + std::to_string(std::lround(c.green() * 255)) + "," +
           std::to_string(std::lround(c.blue() * 255));
  }
  static std::string rgbText(grades::Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  }

  std::shared_ptr<kit::SimulatedBLEBackend> radio;
  std::unique_ptr<simulators::PulseOximeterSimulator> oximeter;
};

TEST_F(KSOxygenSeriesEndToEndTest, ASeriesIsKeptAdvisedAndColouredAsItsMeanIsShown) {
  struct Case {
    std::vector<uint8_t> series;
    std::string mean;  // as shown
    size_t band;       // of grades::kOxygen
  };
  std::vector<uint8_t> nearly94(99, 94);
  nearly94.push_back(93);
  const Case cases[] = {
      {{93, 93, 93, 94, 94}, "93", 0},  // 93.4
      {{93, 94}, "94", 1},              // 93.5
      {nearly94, "94", 1},              // 93.99
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mean + " from " + std::to_string(c.series.size()) + " readings");
    const grades::Band& band = grades::kOxygen[c.band];
    auto screen = open<KSBloodOxygenCheckViewController>(7);
    ASSERT_TRUE(screen);
    for (int second = 0; second < 30 && !oximeter->isStreaming(); ++second) advance(1);
    ASSERT_TRUE(oximeter->isStreaming());
    for (uint8_t reading : c.series) {
      ASSERT_TRUE(oximeter->sendMeasurement(reading, 70, 30));
      settleAll();
    }
    ASSERT_EQ(title(*screen), "提交");
    advance(1);  // past the moment a double click's second tap is ignored
    const char* const query = "SELECT id, body, result FROM records WHERE data_type = 'xo' ORDER BY id";
    const size_t before = storedRows(query).size();
    ASSERT_TRUE(press(*screen));
    advance(1);

    // The service's own records table.
    const auto rows = storedRows(query);
    ASSERT_EQ(rows.size(), before + 1);
    const kit::Value body = kit::Value::parse(rows.back()["body"].get<std::string>(), nullptr, false);
    EXPECT_EQ(text(body, "averageOxygen"), c.mean);
    EXPECT_EQ(rows.back()["result"], band.result);

    // The advice the screen shows after 提交.
    ASSERT_TRUE(screen->isAdviceShown());
    const std::string said = "本次平均血氧饱和度 " + c.mean + "%，" + band.result;
    std::string advice;
    waitWhileWorking([&] {  // the page is laid out in its worker
      advice = screen->adviceTextWebView()->stringByEvaluatingJavaScriptFromString("document.body.textContent");
      return !advice.empty();
    });
    EXPECT_NE(advice.find(said), std::string::npos) << advice;

    // The history's board, paged to the record with its arrows: the mean,
    // the words and the band's colour.
    auto review = KSReviewHomeCheckResultVC::initWithItemReviewType(kKSHealthCheckTypeBloodOxygen);
    nav->pushViewController(review, false);
    auto oxygen = std::dynamic_pointer_cast<KSBloodOxygenReviewVC>(review->bloodOxygenVC());
    ASSERT_TRUE(oxygen);
    const auto& board = oxygen->waveBoardView();
    const std::string id = kit::stringValue(rows.back()["id"]);
    auto indexOfRecord = [&] {
      const auto& records = board->dataSource();
      for (size_t i = 0; i < records.size(); ++i)
        if (records[i] && records[i]->recordId == id) return static_cast<long>(i);
      return -1L;
    };
    for (int turn = 0; turn < 50 && indexOfRecord() < 0; ++turn) advance(0.2);
    const long index = indexOfRecord();
    ASSERT_GE(index, 0);
    advance(1);  // the board shows a record half a second after its list
    for (int step = 0; step < 10 && board->currentSelectedRow() != index; ++step) {
      ASSERT_TRUE(ui->tap(board->currentSelectedRow() > index ? board->leftArrowButton() : board->rightArrowButton()));
      advance(1);
    }
    ASSERT_EQ(board->currentSelectedRow(), index);
    advance(1);
    EXPECT_EQ(oxygen->dataContentView()->firstValueLabel()->text(), c.mean + " %");
    std::string badge = oxygen->stateButton()->titleForState(kit::ControlStateNormal).value_or("");
    std::erase(badge, '\n');  // the words in the lines the badge takes
    EXPECT_EQ(badge, band.result);
    EXPECT_EQ(rgbText(oxygen->stateButton()->layer()->borderColor()), rgbText(band.colour));
    nav->popToRootViewControllerAnimated(false);
    advance(1);
  }
}

}  // namespace
