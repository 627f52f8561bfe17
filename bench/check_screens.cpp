// links: measurement
// Rendering the whole window of each measuring screen at scale 2: the
// connection panel, the fields with a reading, the start button and the
// screen's chart with its marker; on the blood-pressure screen the grade
// chart's dot pulses, so every frame draws it at another size. Target:
// under 2 ms per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kit/controllers/navigation_controller.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/animation.h"
#include "kit/views/window.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSMeasurementClasses.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"

namespace {

// Fills the screen's fields and chart as after a reading.
void showReading(KSCheckItemsBaseViewController& screen) {
  if (auto bp = dynamic_cast<KSBloodPressureCheckViewController*>(&screen)) {
    bp->systolicPressureTextField()->setText("128");
    bp->diastolicPressureTextField()->setText("84");
    bp->pulseTextField()->setText("72");
    bp->dateTextField()->setText("2015-03-08 10:00:04");
    bp->chartFromFields();
  } else if (auto glucose = dynamic_cast<KSBloodGlucoseCheckViewController*>(&screen)) {
    glucose->resultTextField()->setText("5.8");
    glucose->measureTypeTextField()->didSelectedAtRow(2);
    glucose->dateTextField()->setText("2015-03-08 10:00:04");
    glucose->chartFromFields();
  } else if (auto oxygen = dynamic_cast<KSBloodOxygenCheckViewController*>(&screen)) {
    oxygen->oxygenTextField()->setText("98");
    oxygen->pulseTextField()->setText("72");
    oxygen->dateTextField()->setText("2015-03-08 10:00:04");
  } else if (auto temperature = dynamic_cast<KSTemperatureCheckViewController*>(&screen)) {
    temperature->temperatureTextField()->setText("36.5");
    temperature->dateTextField()->setText("2015-03-08 10:00:04");
    temperature->chartFromField();
  } else if (auto weight = dynamic_cast<KSWeightCheckViewController*>(&screen)) {
    weight->weigthTextField()->setText("65.20");
    weight->BMITextField()->setText("22.0");
    weight->dateTextField()->setText("2015-03-08 10:00:04");
    weight->bmiIndicatorView()->setBMIValue(22.0);
  }
}

void BM_RenderCheckScreen(benchmark::State& state, const std::string& className) {
  kit::BLEBackend::setDefaultBackend(std::make_shared<kit::SimulatedBLEBackend>());
  KSMeasurementRegisterClasses();
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(kit::ClassRegistry::shared().make(className));
  auto nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(window, nav);
  kit::RunLoop::main().runUntilIdle();
  showReading(*screen);
  window->layoutIfNeeded();
  window->renderImage(2);  // fonts, layouts and images warmed up
  for (auto _ : state) {
    kit::AnimationEngine::shared()->updateToNow();  // the pulse moves on
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
  }
  kit::setRootViewController(window, nullptr);
  kit::RunLoop::main().runUntilIdle();
  kit::BLEBackend::setDefaultBackend(nullptr);
}

BENCHMARK_CAPTURE(BM_RenderCheckScreen, BloodPressure, std::string(KSCheckScreenClass::kBloodPressure))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCheckScreen, Glucose, std::string(KSCheckScreenClass::kBloodGlucose))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCheckScreen, Oxygen, std::string(KSCheckScreenClass::kBloodOxygen))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCheckScreen, Temperature, std::string(KSCheckScreenClass::kTemperature))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCheckScreen, Weight, std::string(KSCheckScreenClass::kWeight))
    ->Unit(benchmark::kMillisecond);

}  // namespace
