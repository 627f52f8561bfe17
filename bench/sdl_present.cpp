// links: kit_app
// Presenting a full window through the SDL host (SDL's dummy video driver):
// rendering the key window, comparing it with the last frame and copying it
// to the window surface. Target: at most 8 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kit/app/sdl_host.h"
#include "kit/views/label.h"
#include "kit/views/window.h"

namespace {

void BM_PresentFullWindow(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  kit::SDLHost host({.title = "bench", .hidden = true, .usableArea = std::nullopt});
  if (!host.open()) {
    state.SkipWithError("no SDL video");
    return;
  }
  auto window = std::make_shared<kit::Window>();
  window->setBackgroundColor(kit::Color::white(231 / 255.0));
  window->makeKeyAndVisible();
  for (int i = 0; i < 24; ++i) {
    auto label = std::make_shared<kit::Label>(kit::Rect{10, 10.0 + i * 22, 300, 20});
    label->setText("健康体检 Blood pressure 120/80 mmHg " + std::to_string(i));
    window->addSubview(label);
  }
  auto marker = std::make_shared<kit::View>(kit::Rect{0, 0, 20, 20});
  window->addSubview(marker);
  bool flip = false;
  for (auto _ : state) {
    // Something changes every frame, so every frame is presented.
    flip = !flip;
    marker->setBackgroundColor(flip ? kit::Color::redColor() : kit::Color::blueColor());
    benchmark::DoNotOptimize(host.presentIfChanged());
  }
}
BENCHMARK(BM_PresentFullWindow)->Unit(benchmark::kMillisecond);

}  // namespace
