// links: kit_web
// A page from one input: HTML, then a style sheet and a page script, each
// after a NUL byte. The page is parsed, laid out and drawn as the page
// worker prepares every page (here in this process, so the fuzzer sees it),
// then shown in a web view through the worker program, and the script run
// as a server's script is (in the script worker, bounded in time): no input
// crashes, leaks or holds the process.
// It waits up to 35 s for its workers, so an input may take longer:
// fuzz-timeout: 120
#include "kit/web/web_view.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "kit/web/render/page_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cssAt = input.find('\0');
  std::string html = input.substr(0, cssAt);
  std::string css, script;
  if (cssAt != std::string::npos) {
    size_t scriptAt = input.find('\0', cssAt + 1);
    css = input.substr(cssAt + 1, scriptAt == std::string::npos ? std::string::npos : scriptAt - cssAt - 1);
    if (scriptAt != std::string::npos) script = input.substr(scriptAt + 1);
  }
  {
    kit::pagerender::OpenRequest request;
    request.html = "<style>" + css + "</style>" + html;
    request.width = 320;
    request.height = 480;
    request.fitWidth = size % 2 == 1;
    kit::pagerender::Page page(request);
    std::string pixels;
    auto frame = page.frame([&](size_t bytes) {
      pixels.assign(bytes, '\0');
      return reinterpret_cast<unsigned char*>(pixels.data());
    });
    kit::pagerender::UpdateRequest update;
    update.size = std::make_pair(200.0, 300.0);
    update.regionTop = frame.contentHeight / 2;
    auto dot = kit::Image::imageWithSize({1, 1}, true, 1, [](kit::Canvas&) {});
    for (const auto& wanted : frame.wantedImages) update.images.push_back({wanted.url, 1, 1, 1, dot});
    update.styles.emplace_back(1, css);
    page.update(update);
    (void)page.frame([&](size_t bytes) {
      pixels.assign(bytes, '\0');
      return reinterpret_cast<unsigned char*>(pixels.data());
    });
  }
  auto web = std::make_shared<kit::WebView>(kit::Rect{0, 0, 320, 480});
  web->loadHTMLString("<style>" + css + "</style>" + html, std::nullopt);
  // Shown once its worker painted it (or refused it), within the worker's limits.
  if (!kit::RunLoop::main().runUntilSettled(30)) std::abort();
  (void)kit::snapshotView(*web, 1);
  if (!script.empty()) {
    bool answered = false;
    web->evaluateJavaScript(script, [&](const std::string&, const std::optional<kit::Error>&) { answered = true; });
    if (!kit::RunLoop::main().runUntil([&] { return answered; }, 5)) std::abort();
    (void)kit::snapshotView(*web, 1);
  }
  return 0;
}
