// links: kit_views
// Rendering a full 320 x 568 window of about 50 views, half of them text, to
// pixels at scale 2. Target: under 5 ms, far inside a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/window.h"

namespace {

std::shared_ptr<kit::Window> fullWindow() {
  auto window = std::make_shared<kit::Window>();
  window->setBackgroundColor(kit::Color::white(231 / 255.0));
  window->makeKeyAndVisible();
  const char* texts[] = {"血压",     "Blood pressure 120/80 mmHg", "心率 72 次/分", "2015-03-08 10:00",
                         "健康档案", "Glucose 5.6 mmol/L"};
  for (int row = 0; row < 25; ++row) {
    double y = 4 + row * 22.5;
    auto cell = std::make_shared<kit::View>(kit::Rect(8, y, 304, 20));
    cell->setBackgroundColor(kit::Color::whiteColor());
    if (row % 3 == 0) {
      cell->layer()->setBorderWidth(1);
      cell->layer()->setBorderColor(kit::Color::lightGrayColor());
      cell->layer()->setCornerRadius(3);
      cell->setClipsToBounds(true);
    }
    window->addSubview(cell);
    auto label = std::make_shared<kit::Label>(kit::Rect(16, y + 1, 200, 18));
    label->setFont(kit::Font::systemFontOfSize(row % 2 ? 13 : 15));
    std::string text = texts[row % 6];
    text += ' ';
    text += std::to_string(row);
    label->setText(text);
    window->addSubview(label);
  }
  return window;
}

void BM_RenderFullWindow(benchmark::State& state) {
  auto window = fullWindow();
  window->renderImage();  // fonts and layouts warmed up
  for (auto _ : state) {
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
  }
  state.counters["views"] = static_cast<double>(window->subviews().size());
}
BENCHMARK(BM_RenderFullWindow)->Unit(benchmark::kMillisecond);

// The same window when every label's text changes each frame (no cached layout).
void BM_RenderFullWindowNewTexts(benchmark::State& state) {
  auto window = fullWindow();
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (auto& v : window->subviews())
      if (auto l = std::dynamic_pointer_cast<kit::Label>(v)) {
        std::string text = "读数 ";
        text += std::to_string(frame);
        l->setText(text);
      }
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_RenderFullWindowNewTexts)->Unit(benchmark::kMillisecond);

}  // namespace
