// links: kit_components ks_support_ui
// The photo picker (从相册选择) over a folder of 300 and of 2,000 camera
// photos (12 MP JPEGs of about 4 MB; one file linked under every name, so
// the folder takes one photo's disk while each is read and decoded as its
// own): the time from opening the picker until every cell of its first
// screenful shows its thumbnail (target: under a second, whatever the
// library's size), the most decoded bytes the grid's cells held and the peak
// resident memory the picker added (target: the same for both libraries),
// and the most main-thread CPU one turn took (running what is queued, laying
// the window out and rendering it, as the window host does each frame)
// while the grid is scrolled from top to bottom a row a frame (target: one
// frame, 16.7 ms), with the frames until the last screenful showed, the
// thumbnails decoded and the pool CPU each took.
//
// And the picker over camera photos of 12 and of 50 MP (colour-noise
// JPEGs, the label gives their size), with and without the 160 x 120 copy cameras embed in their
// Exif data: the time until the first screenful shows (target: under a
// second on a quiet machine), the time until it shows again when scrolled
// back from two screenfuls down, the frames and embedded copies decoded,
// and the resident memory before the picker opened, at its most while it
// was open and after it closed (target: within 30 MB of before). The
// machine's load is beside the figures (load1).
//
// And the picker over 100 camera photos of 50 MP, with and without their
// copies, and over 100 progressive ones of 12 MP, scrolled as a member looks through them (smoothly, a row each
// quarter second, down to the end while the cells decode and back up) and
// closed at once, its decodes still running: the resident memory before it
// opened, at its most, and 1 s and 4 s after it closed, the main loop
// turning meanwhile (target: within 30 MB of before); the seconds until
// its decodes had ended after it closed, the decodes asked for and the
// thumbnails they gave (the others were stopped as their cells left the
// view), beside the decodes' budget (kDecodeMemoryBudget) and the
// machine's load.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brief.h"
#include "frames.h"
#include "kit/components/image_picker.h"
#include "kit/controllers/view_controller.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/graphics/jpeg.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/collection_view.h"
#include "kit/views/window.h"
#include "resident_memory.h"
#include "ui/image_bytes.h"
#include "ui/ui_driver.h"

namespace {

// Grey noise, which JPEG cannot squeeze: a photograph's bytes and decoding
// work. Made once.
const std::string& photograph() {
  static const std::string bytes = [] {
    const int width = ksbench::brief() ? 400 : 4000, height = ksbench::brief() ? 300 : 3000;
    uint32_t seed = 12345;
    return kit::jpegDataFromRows(width, height, 1, 0.6, [&](int, unsigned char* grey) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        grey[x] = static_cast<unsigned char>(seed >> 24);
      }
    });
  }();
  return bytes;
}

double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Every cell of the picker's grid in view shows its thumbnail (the grid
// found once it is there).
bool showsScreenful(const std::shared_ptr<kit::Window>& window, const kit::ImagePickerController& picker,
                    std::shared_ptr<kit::CollectionView>& grid) {
  if (!grid) grid = kstest::UIDriver(window).findByClass<kit::CollectionView>();
  if (!grid) return false;
  const size_t inView = grid->indexPathsForVisibleItems().size();
  const double side = kit::ImagePickerController::kThumbnailSide * kit::Screen::mainScreen()->scale();
  return inView > 0 && picker.thumbnailBytes() == inView * static_cast<size_t>(side * side * 4);
}

// The folder's photos, counting the decodes the picker asks for and their CPU.
class CountingSource final : public kit::PictureSource {
 public:
  explicit CountingSource(const std::filesystem::path& folder) : folder_(folder) {}
  bool isSourceTypeAvailable(kit::ImagePickerSourceType type) const override {
    return folder_.isSourceTypeAvailable(type);
  }
  std::vector<kit::LibraryPicture> libraryPictures() const override { return folder_.libraryPictures(); }
  kit::ImagePtr decodePicture(const kit::LibraryPicture& picture,
                              const kit::ImageDecodeOptions& options) const override {
    ++decodes;
    const double start = threadCPUSeconds();
    kit::ImagePtr image = folder_.decodePicture(picture, options);
    decodeNanoseconds += static_cast<uint64_t>((threadCPUSeconds() - start) * 1e9);
    if (image) ++answered;
    return image;
  }
  kit::ImagePtr takePicture() override { return nullptr; }
  mutable std::atomic<size_t> decodes{0};
  mutable std::atomic<size_t> answered{0};             // the decodes that gave a picture (not stopped)
  mutable std::atomic<uint64_t> decodeNanoseconds{0};  // the pool threads' CPU

 private:
  kit::FolderPictureSource folder_;
};

void BM_PickerOverALibrary(benchmark::State& state) {
  const int photos = ksbench::brief() ? 40 : static_cast<int>(state.range(0));
  state.SetLabel(std::to_string(photos) + " photos");
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-picker-" + std::to_string(::getpid()));
  const auto folder = root / std::to_string(photos);
  std::filesystem::create_directories(folder);
  {
    const auto first = folder / "IMG_00000.jpg";
    std::ofstream(first, std::ios::binary) << photograph();
    for (int i = 1; i < photos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
      std::filesystem::create_hard_link(first, folder / name);
    }
  }
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  {
    // Fonts loaded and the pool's threads warmed by a few decodes before
    // anything is counted.
    const auto warm = root / "warm";
    std::filesystem::create_directories(warm);
    for (int i = 0; i < 8; ++i)
      std::filesystem::create_hard_link(folder / "IMG_00000.jpg", warm / ("IMG_" + std::to_string(i) + ".jpg"));
    kit::PictureSource::setCurrent(std::make_shared<kit::FolderPictureSource>(warm));
    kit::setRootViewController(window, std::make_shared<kit::ImagePickerController>());
    for (int turn = 0; turn < 2; ++turn) {
      kit::RunLoop::main().runUntil([] { return kit::RunLoop::main().awaitedCount() == 0; }, 60);
      kit::RunLoop::main().runUntilIdle();
      window->layoutIfNeeded();
    }
    benchmark::DoNotOptimize(window->renderImage(2));
    kit::setRootViewController(window, nullptr);
    std::filesystem::remove_all(warm);
  }
  double firstScreen = 0, longestTurn = 0, heldPeak = 0, peakAdded = 0, decodes = 0, decodeCPU = 0, frames = 0;
  for (auto _ : state) {
    auto source = std::make_shared<CountingSource>(folder);
    kit::PictureSource::setCurrent(source);
    malloc_trim(0);
    kstest::resetPeakResidentBytes();
    const size_t before = kstest::residentBytes();
    auto picker = std::make_shared<kit::ImagePickerController>();
    std::shared_ptr<kit::CollectionView> grid;
    double held = 0, longest = 0;
    int frame = 0;
    const auto turn = [&](double& longestWork) {
      const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
      const kstest::Frames one = kstest::asOneFrame([&] {
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(window->renderImage(2));
      });
      longestWork = std::max(longestWork, one.longestWork);
      held = std::max(held, static_cast<double>(picker->thumbnailBytes()));
      ++frame;
      std::this_thread::sleep_until(next);
    };
    const auto screenful = [&] { return showsScreenful(window, *picker, grid); };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto start = std::chrono::steady_clock::now();
    kit::setRootViewController(window, picker);
    double opening = 0;
    while (!screenful() && std::chrono::steady_clock::now() < giveUp) turn(opening);
    if (!screenful()) {
      state.SkipWithError("the first screenful never showed");
      break;
    }
    firstScreen = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A row a frame to the end, then until the last screenful shows.
    const double row = kit::ImagePickerController::kThumbnailSide + 4;
    const double end = std::max(0.0, grid->contentSize().height - grid->bounds().height());
    frame = 0;
    for (double y = row; y < end + row; y += row) {
      grid->setContentOffset({0, std::min(y, end)});
      turn(longest);
    }
    while (!screenful() && std::chrono::steady_clock::now() < giveUp) turn(longest);
    if (!screenful()) state.SkipWithError("the last screenful never showed");
    longestTurn = longest;
    heldPeak = held;
    frames = frame;
    decodes = static_cast<double>(source->decodes);
    decodeCPU = source->decodes ? static_cast<double>(source->decodeNanoseconds) / 1e9 / decodes : 0;
    peakAdded = static_cast<double>(kstest::peakResidentBytes() - before);
    kit::setRootViewController(window, nullptr);
    picker.reset();
    grid.reset();
    // Decodes of cells scrolled past end on the pool.
    kit::RunLoop::main().runUntil([] { return kit::RunLoop::main().awaitedCount() == 0; }, 60);
    kit::RunLoop::main().runUntilIdle();
  }
  state.counters["firstScreenMs"] = firstScreen * 1000;
  state.counters["longestTurnMs"] = longestTurn * 1000;
  state.counters["heldMB"] = heldPeak / (1 << 20);
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  state.counters["decodes"] = decodes;
  // What a thumbnail costs its pool thread: the first screenful's time on a
  // quiet machine is about its cells over kMaxThumbnailDecodes of these.
  state.counters["decodeCPUms"] = decodeCPU * 1000;
  state.counters["scrollFrames"] = frames;
  kit::PictureSource::setCurrent(nullptr);
  window.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_PickerOverALibrary)->Arg(300)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Colour noise over a slow gradient: a camera photo's bytes and decoding work.
std::string colourPhoto(int width, int height, uint32_t seed) {
  return kit::jpegDataFromRows(width, height, 3, 0.85, [&](int y, unsigned char* rgb) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int base = (x * 255 / width + y * 255 / height + c * 85) / 2;
        rgb[x * 3 + c] = static_cast<unsigned char>(std::clamp(base + static_cast<int>(seed >> 26) * 2 - 64, 0, 255));
      }
  });
}

// A camera photo of about `megapixels` (4:3), with or without its copy.
std::string cameraPhoto(int megapixels, bool copy) {
  const int width = ksbench::brief() ? 400 + megapixels * 4 : (megapixels >= 50 ? 8160 : 4000);
  const int height = width * 3 / 4;
  std::string bytes = colourPhoto(width, height, 777);
  return copy ? kstest::withEmbeddedCopy(bytes, 1, colourPhoto(160, 120, 778)) : bytes;
}

// A folder of `photos` camera names, each a hard link to one file of `photo`.
void fillWithOnePhoto(const std::filesystem::path& folder, std::string photo, int photos) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "IMG_00000.jpg", std::ios::binary) << photo;
  std::string().swap(photo);
  for (int i = 1; i < photos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
    std::filesystem::create_hard_link(folder / "IMG_00000.jpg", folder / name);
  }
}

// Runs the main loop until every decode it waits for has answered.
void settleDecodes(double seconds) {
  kit::RunLoop::main().runUntil([] { return kit::RunLoop::main().awaitedCount() == 0; }, seconds);
  kit::RunLoop::main().runUntilIdle();
}

// Fonts loaded and the bar drawn once before anything is counted.
void openPickerOnce(const std::shared_ptr<kit::Window>& window, const std::filesystem::path& folder,
                    const std::function<void()>& settle, const std::function<void()>& turn) {
  kit::PictureSource::setCurrent(std::make_shared<kit::FolderPictureSource>(folder / "none"));
  kit::setRootViewController(window, std::make_shared<kit::ImagePickerController>());
  settle();
  turn();
  kit::setRootViewController(window, nullptr);
}

// The folder's photos as the picker's source, with what is resident and
// the machine's load taken before the picker opens (its peak counted from
// there).
std::shared_ptr<CountingSource> measuredSource(const std::filesystem::path& folder, double& before, double& load) {
  auto source = std::make_shared<CountingSource>(folder);
  kit::PictureSource::setCurrent(source);
  settleDecodes(120);
  malloc_trim(0);
  before = static_cast<double>(kstest::residentBytes());
  kstest::resetPeakResidentBytes();
  load = ksbench::loadAverage();
  return source;
}

// What every picker run reports of resident memory, and the picker's
// library, window and photos let go.
void reportMemoryAndClear(benchmark::State& state, double before, double peak, double after, double load,
                          std::shared_ptr<kit::Window>& window, const std::filesystem::path& folder) {
  state.counters["residentBeforeMB"] = before / (1 << 20);
  state.counters["residentPeakMB"] = peak / (1 << 20);
  state.counters["residentAfterMB"] = after / (1 << 20);
  state.counters["load1"] = load;
  kit::PictureSource::setCurrent(nullptr);
  window.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void BM_PickerOverCameraPhotos(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  const bool copy = state.range(1) != 0;
  const int photos = ksbench::brief() ? 60 : 200;
  std::string photo = cameraPhoto(megapixels, copy);
  state.SetLabel(std::to_string(megapixels) + " MP, " + std::to_string(photo.size() >> 20) + " MB, " +
                 (copy ? "with" : "without") + " an embedded copy");
  const auto folder = std::filesystem::temp_directory_path() / ("kestova-bench-camera-" + std::to_string(::getpid()) +
                                                                "-" + std::to_string(megapixels) + (copy ? "c" : "n"));
  fillWithOnePhoto(folder, std::move(photo), photos);
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  const auto settle = [] { settleDecodes(120); };
  const auto turn = [&] {
    kit::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(window->renderImage(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  openPickerOnce(window, folder, settle, turn);
  double firstScreen = 0, rescroll = 0, before = 0, during = 0, after = 0, frames = 0, copies = 0, load = 0,
         decodeCPU = 0;
  for (auto _ : state) {
    auto source = measuredSource(folder, before, load);
    const kit::DecodeCounts start = kit::decodeCounts();
    auto picker = std::make_shared<kit::ImagePickerController>();
    std::shared_ptr<kit::CollectionView> grid;
    const auto screenful = [&] { return showsScreenful(window, *picker, grid); };
    // Turns until the cells in view show their thumbnails: the seconds it took.
    const auto untilShown = [&](const char* what) {
      const auto begin = std::chrono::steady_clock::now();
      const auto giveUp = begin + std::chrono::seconds(120);
      do turn();
      while (!screenful() && std::chrono::steady_clock::now() < giveUp);
      if (!screenful()) state.SkipWithError(what);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    kit::setRootViewController(window, picker);
    firstScreen = untilShown("the first screenful never showed");
    grid->setContentOffset({0, std::min(2 * grid->bounds().height(),
                                        std::max(0.0, grid->contentSize().height - grid->bounds().height()))});
    untilShown("the screenful further down never showed");
    grid->setContentOffset({0, 0});
    rescroll = untilShown("the first screenful never showed again");
    const kit::DecodeCounts counted = kit::decodeCounts();
    frames = static_cast<double>(counted.frames - start.frames);
    copies = static_cast<double>(counted.embedded - start.embedded);
    decodeCPU = source->decodes ? static_cast<double>(source->decodeNanoseconds) / 1e9 / source->decodes : 0;
    kit::setRootViewController(window, nullptr);
    picker.reset();
    grid.reset();
    settle();
    during = static_cast<double>(kstest::peakResidentBytes());
    // The memory goes back on the pool once the picker is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    after = static_cast<double>(kstest::residentBytes());
  }
  state.counters["firstScreenMs"] = firstScreen * 1000;
  state.counters["rescrollMs"] = rescroll * 1000;
  state.counters["framesDecoded"] = frames;
  state.counters["copiesDecoded"] = copies;
  // A thumbnail's pool CPU: on a quiet machine the first screenful takes
  // about its cells over kMaxThumbnailDecodes of these.
  state.counters["decodeCPUms"] = decodeCPU * 1000;
  reportMemoryAndClear(state, before, during, after, load, window, folder);
}
BENCHMARK(BM_PickerOverCameraPhotos)
    ->Args({12, 0})
    ->Args({12, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The photos of the scroll-and-close row: 50 MP without and with their
// copies, or 12 MP progressive ones (libjpeg holds every coefficient of
// such a photo, 36 MB, while it decodes it).
enum ClosedPhotos : int64_t { kFiftyWithoutCopy, kFiftyWithCopy, kTwelveProgressive };

void BM_PickerScrolledDownAndBackThenClosed(benchmark::State& state) {
  const auto kind = static_cast<ClosedPhotos>(state.range(0));
  const int photos = ksbench::brief() ? 40 : 100;
  std::string photo;
  std::string label = std::to_string(photos) + " photos of ";
  if (kind == kTwelveProgressive) {
    photo = ksbench::brief() ? kstest::progressiveJPEGBytes(800, 600) : kstest::progressiveJPEGBytes(4000, 3000);
    label += "12 MP, progressive (grey), " + std::to_string(photo.size() >> 10) + " KB";
  } else {
    photo = cameraPhoto(50, kind == kFiftyWithCopy);
    label += "50 MP, " + std::to_string(photo.size() >> 20) + " MB, " + (kind == kFiftyWithCopy ? "with" : "without") +
             " an embedded copy";
  }
  state.SetLabel(label);
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestova-bench-closed-" + std::to_string(::getpid()) + "-" + std::to_string(kind));
  fillWithOnePhoto(folder, std::move(photo), photos);
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  const auto settle = [] { settleDecodes(300); };
  const auto turn = [&] {
    const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
    kit::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(window->renderImage(2));
    std::this_thread::sleep_until(next);
  };
  openPickerOnce(window, folder, settle, turn);
  double before = 0, peak = 0, after = 0, later = 0, load = 0, decodes = 0, thumbnails = 0, ended = -1;
  for (auto _ : state) {
    auto source = measuredSource(folder, before, load);
    auto picker = std::make_shared<kit::ImagePickerController>();
    kit::setRootViewController(window, picker);
    std::shared_ptr<kit::CollectionView> grid;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(grid = kstest::UIDriver(window).findByClass<kit::CollectionView>()) ||
           grid->contentSize().height <= grid->bounds().height()) {
      if (std::chrono::steady_clock::now() > giveUp) break;
      turn();
    }
    if (!grid || grid->contentSize().height <= grid->bounds().height()) {
      state.SkipWithError("the library was never listed");
      break;
    }
    // A row each quarter second, smoothly, down to the end and back up:
    // the cells passed still decode as the member goes on.
    const double row = kit::ImagePickerController::kThumbnailSide + 4;
    const double end = grid->contentSize().height - grid->bounds().height();
    const double step = row / (ksbench::brief() ? 2 : 15);
    for (double y = step; y < end + step; y += step) {
      grid->setContentOffset({0, std::min(y, end)});
      turn();
    }
    for (double y = end - step; y > -step; y -= step) {
      grid->setContentOffset({0, std::max(y, 0.0)});
      turn();
    }
    decodes = static_cast<double>(source->decodes);
    thumbnails = static_cast<double>(source->answered);
    kit::setRootViewController(window, nullptr);
    picker.reset();
    grid.reset();
    // The main loop goes on turning as the application's does.
    const auto closed = std::chrono::steady_clock::now();
    const auto turnUntil = [&](double seconds) {
      while (std::chrono::steady_clock::now() - closed < std::chrono::duration<double>(seconds)) {
        if (kit::RunLoop::main().awaitedCount() == 0 && ended < 0)
          ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
        turn();
      }
    };
    turnUntil(1);
    after = static_cast<double>(kstest::residentBytes());
    turnUntil(4);
    later = static_cast<double>(kstest::residentBytes());
    peak = static_cast<double>(kstest::peakResidentBytes());
    settle();
    if (ended < 0) ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
  }
  state.counters["decodesEndedS"] = ended;
  state.counters["thumbnailsDecoded"] = thumbnails;
  state.counters["residentAfter4sMB"] = later / (1 << 20);
  state.counters["decodeBudgetMB"] = static_cast<double>(kit::kDecodeMemoryBudget >> 20);
  state.counters["decodes"] = decodes;
  reportMemoryAndClear(state, before, peak, after, load, window, folder);
}
BENCHMARK(BM_PickerScrolledDownAndBackThenClosed)
    ->Arg(kFiftyWithoutCopy)
    ->Arg(kFiftyWithCopy)
    ->Arg(kTwelveProgressive)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
