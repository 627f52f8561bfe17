// links: kit_web ks_support_ui
// Web pages in the view tree, every one prepared in the page worker. An
// advice page (a result heading and three advice items, Chinese text)
// shown warm: from the text to its first drawn frame at scale 2 (wall time
// and the main thread's CPU); target 3 ms. The first page after start-up
// (the worker's fonts, default style sheet, first layouts), measured once;
// target 100 ms.
// Hostile pages the application loads from a text (a server's reply), the
// main thread's CPU from the text to the first drawn frame (deeply nested
// descendant selectors, 2,000 images, a 10 MB paragraph, the shapes that
// cost minutes when parsed on the main thread, a page whose script never
// ends): target 20 ms each; frames drawn meanwhile, which still show the
// page before, count only towards the most one frame took.
// A page script that ends, run on the main thread (as the application's own
// scripts are) and in the script worker process (as a server's script is):
// the worker may cost at most 10 ms more.
// Server pages, prepared in the page worker (from a local listener): the
// main thread's CPU from the reply to the first drawn frame, target 20 ms
// for any page up to the reply cap; the most CPU one frame took while the
// page and its images loaded, target 8 ms; an ordinary article's wall time
// to its first frame, target 50 ms; the worker's peak memory; the main
// thread's CPU per frame while the page and its images load (mean and
// most), target 8 ms.
// A page naming fifty different 15 MP photographs (one-colour PNGs of a
// few KB each, from a local listener): the peak resident memory the
// application added while the page and its pictures loaded, the bytes of
// pictures sent to its worker and the worker's peak.
// A tall page scrolled at 40 points a frame (2,400 points a second at 60
// frames a second): the main thread's CPU per frame (mean and most), target
// 8 ms, and the frames that showed a part the worker had not painted yet.
#include "kit/web/web_view.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "brief.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/url.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "resident_memory.h"
#include "ui/image_bytes.h"

namespace {

std::string advicePage() {
  std::string html = "<h3>检测结果：血压偏高，请注意休息并按时复查</h3>";
  const char* items[][2] = {
      {"饮食建议", "少盐少油，多吃新鲜蔬菜水果，每日食盐不超过6克，戒烟限酒，控制体重。"},
      {"运动建议", "每周至少五次、每次三十分钟的快走、慢跑或游泳等有氧运动，避免剧烈运动。"},
      {"用药建议", "遵医嘱按时服用降压药物，不可自行停药或加量，定期到医院复查血压。"},
  };
  for (auto& item : items)
    html += std::string("<h4>") + item[0] + "</h4><p><font size=\"4\" color=\"#555555\">" + item[1] + "</font></p>";
  return html;
}

struct Page {
  std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
  std::shared_ptr<kit::WebView> web = std::make_shared<kit::WebView>(kit::Rect{0, 0, 320, 240});
  Page() {
    window->makeKeyAndVisible();
    window->addSubview(web);
  }
  kit::ImagePtr show(const std::string& html) {
    web->loadHTMLString(html, std::nullopt);
    kit::RunLoop::main().runUntilSettled(10);
    return kit::snapshotView(*web, 2);
  }
};

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Turns {
  double firstFrameCpu = 0;  // ms, as every figure here
  double worstFrameCpu = 0;
  double firstFrameWall = 0;
  double frameCpu = 0;  // all frames'
  size_t frames = 0;
};

// Turns the main loop as a display host does until the page shows and
// `done` holds: each turn runs what is due, draws a frame and waits half a
// millisecond. The work before the page shows, and the frame that shows it,
// count towards its first frame; the frames drawn meanwhile still show the
// previous page and count only as frames.
Turns turnUntil(Page& page, const std::function<bool()>& shown, const std::function<bool()>& done) {
  Turns turns;
  const auto start = std::chrono::steady_clock::now();
  double work = 0;
  bool first = false;
  for (;;) {
    const double t0 = threadCpuMs();
    kit::RunLoop::main().runUntilIdle();
    const double t1 = threadCpuMs();
    const bool showsNow = !first && shown();
    benchmark::DoNotOptimize(page.window->renderImage(2));
    const double t2 = threadCpuMs();
    turns.worstFrameCpu = std::max(turns.worstFrameCpu, t2 - t0);
    turns.frameCpu += t2 - t0;
    ++turns.frames;
    if (!first) {
      work += t1 - t0;
      if (showsNow) {
        first = true;
        turns.firstFrameCpu = work + (t2 - t1);
        turns.firstFrameWall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
    }
    if (first && done()) return turns;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void BM_FirstPageAfterStartUp(benchmark::State& state) {
  for (auto _ : state) {
    Page page;
    benchmark::DoNotOptimize(page.show(advicePage()));
  }
}
BENCHMARK(BM_FirstPageAfterStartUp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_AdvicePageWarm(benchmark::State& state) {
  Page page;
  const std::string html = advicePage();
  page.show(html);
  double cpu = 0;
  for (auto _ : state) {
    double t0 = threadCpuMs();
    benchmark::DoNotOptimize(page.show(html));
    cpu += threadCpuMs() - t0;
  }
  state.counters["main_cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_AdvicePageWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string repeated(const std::string& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

std::string nestedSelectorsPage(int n) {
  std::string chain;
  for (int i = 0; i < n; ++i) chain += "div ";
  std::string html = "<style>body{background-color:#2aca6b}" + chain + "{color:red}p " + chain + "{color:blue}</style>";
  for (int i = 0; i < n; ++i) html += "<div>";
  return html + "深";
}

std::string manyImagesPage(int n) {
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < n; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">";
  return html + "</body>";
}

// Hears when a load's page (or error page) is first shown.
struct FirstFrame : kit::WebViewDelegate {
  bool& shown;
  explicit FirstFrame(bool& s) : shown(s) {}
  void webViewDidFinishLoad(kit::WebView&) override { shown = true; }
  void webViewDidFailLoadWithError(kit::WebView&, const kit::Error&) override { shown = true; }
  void webViewDidUpdateProgress(kit::WebView&, double p) override { shown = shown || p >= 0.5; }
};

void BM_HostilePageToFirstFrame(benchmark::State& state) {
  std::string html;
  std::optional<kit::URL> base;
  const char* script = nullptr;
  switch (state.range(0)) {
    case 0:
      html = nestedSelectorsPage(28);
      state.SetLabel("nested selectors");
      break;
    case 1:
      html = manyImagesPage(2000);
      base = kit::URL::withString("http://127.0.0.1:9/");  // nothing listens: the loads fail
      state.SetLabel("2000 images");
      break;
    case 2:
      html = "<p>" + std::string(10 << 20, 'x') + "</p>";
      state.SetLabel("10 MB paragraph");
      break;
    case 3: {
      // Just inside the box budget: words and spaces.
      std::string words;
      for (int i = 0; i < 70000; ++i) words += "ab ";
      html = "<p>" + words + "</p>";
      state.SetLabel("largest page within budget");
      break;
    }
    case 4: {
      // Selectors just inside the matching budget over 200 nested elements.
      html = "<style>p div div{color:red} p span div{color:blue} p div span{color:green}</style>";
      for (int i = 0; i < 200; ++i) html += "<div>";
      html += "深";
      state.SetLabel("selectors at the work budget");
      break;
    }
    case 6:
      html = "<style>" + repeated("@media screen{", 8000) + "p{color:red}" + repeated("}", 8000) + "</style><p>x</p>";
      state.SetLabel("8,000 nested @media (application page)");
      break;
    case 7:
      html = repeated("<div></span>", 10000) + "x";
      state.SetLabel("10,000 end tags closing nothing (application page)");
      break;
    case 8:
      html = repeated("<div/>", 100000) + "x";
      state.SetLabel("100,000 <div/> (application page)");
      break;
    case 9:
      html = "<style>b+b+b+b+b+b{color:red} b:last-child{color:blue}</style>" + repeated("<b>x</b>", 60000);
      state.SetLabel("60,000 siblings, six-part + chain (application page)");
      break;
    default:
      html = advicePage();
      script = "document.body.style.color = 'red'; for (;;) {}";
      state.SetLabel("endless script");
  }
  Page page;
  page.show(advicePage());
  double firstFrameCpu = 0, worstFrameCpu = 0;
  for (auto _ : state) {
    bool shown = false;
    auto recorder = std::make_shared<FirstFrame>(shown);
    page.web->setDelegate(recorder);
    // Handed over as a reply's body is: moved, not copied.
    std::string text = html;
    const double t0 = threadCpuMs();
    page.web->loadHTMLString(std::move(text), base);
    const double handedOver = threadCpuMs() - t0;
    Turns turns = turnUntil(
        page, [&] { return shown; }, [] { return true; });
    if (script) {
      const double t1 = threadCpuMs();
      page.web->evaluateJavaScript(script);
      kit::RunLoop::main().runUntilIdle();
      turns.firstFrameCpu += threadCpuMs() - t1;
    }
    firstFrameCpu = std::max(firstFrameCpu, handedOver + turns.firstFrameCpu);
    worstFrameCpu = std::max(worstFrameCpu, turns.worstFrameCpu);
    state.PauseTiming();
    if (script) kit::RunLoop::main().runUntil([] { return kit::WebView::runningScriptCount() == 0; }, 5);
    page.web->setDelegate({});
    page.web->loadHTMLString("", std::nullopt);
    kit::RunLoop::main().runUntilSettled(10);
    state.ResumeTiming();
  }
  state.counters["worst_frame_cpu_ms"] = worstFrameCpu;
  state.counters["first_frame_cpu_ms"] = firstFrameCpu;
}
BENCHMARK(BM_HostilePageToFirstFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostilePageToFirstFrame)
    ->DenseRange(6, 9)
    ->Iterations(ksbench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Each round waits (untimed) for the script's one second to pass.
BENCHMARK(BM_HostilePageToFirstFrame)
    ->Arg(5)
    ->Iterations(ksbench::iterations(10))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const char* kPlanScript = "document.body.style.backgroundColor = '#eef6e8';";

void BM_PageScriptOnTheMainThread(benchmark::State& state) {
  Page page;
  page.show(advicePage());
  for (auto _ : state) {
    benchmark::DoNotOptimize(page.web->stringByEvaluatingJavaScriptFromString(kPlanScript));
    kit::RunLoop::main().runUntilSettled(5);
    benchmark::DoNotOptimize(kit::snapshotView(*page.web, 2));
  }
}
BENCHMARK(BM_PageScriptOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_PageScriptInTheWorker(benchmark::State& state) {
  Page page;
  page.show(advicePage());
  for (auto _ : state) {
    bool done = false;
    page.web->evaluateJavaScript(kPlanScript,
                                 [&](const std::string&, const std::optional<kit::Error>&) { done = true; });
    kit::RunLoop::main().runUntil([&] { return done; }, 5);
    kit::RunLoop::main().runUntilSettled(5);
    benchmark::DoNotOptimize(kit::snapshotView(*page.web, 2));
  }
}
BENCHMARK(BM_PageScriptInTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// A local HTTP listener answering each path with its page (200) or a small
// picture; one request per connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stopped_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  void set(const std::string& path, std::string body, std::string type = "text/html") {
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(body), std::move(type)};
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;

  void serve() {
    while (!stopped_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::string path = request.substr(request.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      std::pair<std::string, std::string> page;
      {
        std::lock_guard lock(mutex_);
        auto it = pages_.find(path);
        page = it != pages_.end() ? it->second : pages_["*"];
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + page.second +
                          "\r\nConnection: close\r\nContent-Length: " + std::to_string(page.first.size()) + "\r\n\r\n" +
                          page.first;
      for (size_t at = 0; at < reply.size();) {
        ssize_t n = ::send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::close(c);
    }
  }
};

struct Recorder : kit::WebViewDelegate {
  double progress = 0;
  bool ended = false;
  void webViewDidFinishLoad(kit::WebView&) override { ended = true; }
  void webViewDidFailLoadWithError(kit::WebView&, const kit::Error&) override { ended = true; }
  void webViewDidUpdateProgress(kit::WebView&, double p) override { progress = p; }
};

std::string articlePage() {
  std::string html = "<h2>高血压患者的日常饮食</h2>";
  for (int i = 0; i < 30; ++i)
    html +=
        "<p>高血压患者应注意低盐饮食，每日食盐摄入量控制在六克以内，多吃新鲜蔬菜和水果，适量摄入优质蛋白质，"
        "少吃油炸和腌制食品，戒烟限酒，保持规律作息和适量运动。</p>";
  return html;
}

// The shapes of hostile server pages.
std::string serverPage(int shape, std::string& label) {
  switch (shape) {
    case 0: label = "article"; return articlePage();
    case 1:
      label = "8,000 nested @media";
      return "<style>" + repeated("@media screen{", 8000) + "p{color:red}" + repeated("}", 8000) + "</style><p>x</p>";
    case 2:
      label = "15 MB of empty @media";
      return "<style>" + repeated("@media screen{}", 1000000) + "</style><p>x</p>";
    case 3: label = "10,000 end tags closing nothing"; return repeated("<div></span>", 10000) + "x";
    case 4: label = "100,000 <div/>"; return repeated("<div/>", 100000) + "x";
    case 5:
      label = "140,000 siblings, six-part + chain";
      return "<style>b+b+b+b+b+b{color:red} b:last-child{color:blue}</style>" + repeated("<b>x</b>", 140000);
    case 6: {
      const int images = ksbench::brief() ? 400 : 4000;  // briefly: the tests show thousands
      label = ksbench::brief() ? "400 images" : "4,000 images";
      return repeated("<img src=\"/i.png?", 1) + "\">" + manyImagesPage(images);
    }
    case 7:
      label = "1000x1000 spanned table";
      return "<table>" + repeated("<tr><td colspan=\"1000\">x</td></tr>", 1000) + "</table>";
    default: label = "16 MB paragraph (reply cap)"; return "<p>" + std::string((16 << 20) - 64, 'x') + "</p>";
  }
}

void BM_ServerPage(benchmark::State& state) {
  Listener listener;
  std::string label;
  listener.set("/page.html", serverPage(int(state.range(0)), label));
  auto dot = kit::Image::imageWithSize({2, 2}, true, 1, [](kit::Canvas&) {});
  listener.set("*", dot->pngData(), "image/png");
  state.SetLabel(label);
  Page page;
  auto recorder = std::make_shared<Recorder>();
  page.web->setDelegate(recorder);
  page.show(advicePage());
  double firstFrameCpu = 0, worstFrameCpu = 0, wall = 0, frameCpu = 0;
  size_t frames = 0;
  for (auto _ : state) {
    recorder->ended = false;
    recorder->progress = 0;
    const double t0 = threadCpuMs();
    page.web->loadRequest(*kit::URL::withString(listener.url("/page.html")));
    const double handedOver = threadCpuMs() - t0;
    // Until the page and its images have loaded.
    const Turns turns = turnUntil(
        page, [&] { return recorder->progress >= 0.5 || recorder->ended; }, [&] { return recorder->ended; });
    firstFrameCpu = std::max(firstFrameCpu, handedOver + turns.firstFrameCpu);
    worstFrameCpu = std::max(worstFrameCpu, turns.worstFrameCpu);
    wall = std::max(wall, turns.firstFrameWall);
    frameCpu += turns.frameCpu;
    frames += turns.frames;
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["first_frame_cpu_ms"] = firstFrameCpu;
  state.counters["worst_frame_cpu_ms"] = worstFrameCpu;
  state.counters["first_frame_wall_ms"] = wall;
  state.counters["worker_peak_mb"] = children.ru_maxrss / 1024.0;
  state.counters["mean_frame_cpu_ms"] = frames ? frameCpu / double(frames) : 0;
}
BENCHMARK(BM_ServerPage)
    ->DenseRange(0, 8)
    ->Iterations(ksbench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FiftyLargePictures(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-pictures-" + std::to_string(::getpid()));
  kit::paths::setDataRoot(root);
  Listener listener;
  std::string html = "<body style=\"margin:0\">";
  // Briefly five: the tests show fifty.
  for (int i = 0, n = ksbench::brief() ? 5 : 50; i < n; ++i)
    html += "<img src=\"/p/" + std::to_string(i) + ".png\"><br>";
  listener.set("/photos.html", html + "</body>");
  listener.set("*", kstest::largePNGBytes(4472, 3354, true), "image/png");
  Page page;
  auto recorder = std::make_shared<Recorder>();
  page.web->setDelegate(recorder);
  page.show(advicePage());
  double peakAdded = 0, sent = 0;
  for (auto _ : state) {
    kit::RemoteImageLoader::shared()->clearMemory();
    kit::RemoteImageLoader::shared()->clearDisk();
    kit::RunLoop::main().runUntilSettled(10);
    malloc_trim(0);
    kstest::resetPeakResidentBytes();
    const size_t before = kstest::residentBytes();
    recorder->ended = false;
    page.web->loadRequest(*kit::URL::withString(listener.url("/photos.html")));
    kit::RunLoop::main().runUntil([&] { return recorder->ended; }, 600);
    peakAdded = std::max(peakAdded, double(kstest::peakResidentBytes() - before));
    sent = double(page.web->pagePictureBytes());
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["app_peak_added_mb"] = peakAdded / (1 << 20);
  state.counters["sent_to_worker_mb"] = sent / (1 << 20);
  state.counters["worker_peak_mb"] = children.ru_maxrss / 1024.0;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_FiftyLargePictures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TallPageScroll(benchmark::State& state) {
  Listener listener;
  // Bands of colour with text, 60,000 points tall: many bitmaps long.
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < 300; ++i)
    html += std::string("<div style=\"height:200px;background-color:") + (i % 2 ? "#2aca6b" : "#ffcc00") +
            "\"><p style=\"margin:0\">高血压患者应注意低盐饮食，每日食盐摄入量控制在六克以内。</p></div>";
  listener.set("/tall.html", html + "</body>");
  Page page;
  auto recorder = std::make_shared<Recorder>();
  page.web->setDelegate(recorder);
  page.web->loadRequest(*kit::URL::withString(listener.url("/tall.html")));
  kit::RunLoop::main().runUntil([&] { return recorder->ended; }, 30);
  kit::RunLoop::main().runUntilSettled(10);
  const double end = page.web->pageSize().height - 240;
  double worst = 0, total = 0, y = 0;
  size_t frames = 0, unpainted = 0;
  for (auto _ : state) {
    y = y + 40 > end ? 0 : y + 40;
    const double t0 = threadCpuMs();
    page.web->scrollView()->setContentOffset({0, y});
    kit::RunLoop::main().runUntilIdle();
    auto image = page.window->renderImage(2);
    const double cpu = threadCpuMs() - t0;
    worst = std::max(worst, cpu);
    total += cpu;
    ++frames;
    // Every band is coloured: white is a part not painted yet.
    if (image->pixelAt(2, 240) == kit::Color::rgba(1, 1, 1)) ++unpainted;
    // A display's frame interval.
    std::this_thread::sleep_for(std::chrono::microseconds(16000));
  }
  state.counters["mean_frame_cpu_ms"] = total / double(std::max<size_t>(frames, 1));
  state.counters["worst_frame_cpu_ms"] = worst;
  state.counters["unpainted_frames"] = double(unpainted);
}
BENCHMARK(BM_TallPageScroll)->Iterations(ksbench::iterations(600))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
