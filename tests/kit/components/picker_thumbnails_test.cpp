#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/components/image_picker.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "ui/image_bytes.h"
#include "ui/scripted_picture_source.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

ImagePtr shownThumbnail(const View& cell) {
  for (const auto& sub : cell.subviews()) {
    if (auto image = std::dynamic_pointer_cast<ImageView>(sub)) return image->image();
    if (ImagePtr inner = shownThumbnail(*sub)) return inner;
  }
  return nullptr;
}

// Each cell in view with the thumbnail it shows (which it must).
void forEachShownThumbnail(const CollectionView& grid, const std::function<void(long row, const Image&)>& check) {
  const auto inView = grid.indexPathsForVisibleItems();
  ASSERT_GE(inView.size(), 24u);  // a screenful of six rows of four
  for (const auto& path : inView) {
    SCOPED_TRACE(path.row);
    auto cell = grid.cellForItemAtIndexPath(path);
    ASSERT_TRUE(cell);
    const ImagePtr thumbnail = shownThumbnail(*cell);
    ASSERT_TRUE(thumbnail);
    check(path.row, *thumbnail);
  }
}

DecodeCounts countsSince(const DecodeCounts& start) {
  const DecodeCounts now = decodeCounts();
  return {now.frames - start.frames, now.embedded - start.embedded};
}

// Colours told apart at a thumbnail's size, one a picture.
Color colourOf(size_t i) { return Color::rgba((i % 7) / 6.0, (i / 7 % 7) / 6.0, (i / 49 % 7) / 6.0); }

// A library of pictures each of its own colour.
std::vector<std::string> colouredLibrary(size_t count) {
  std::vector<std::string> library;
  for (size_t i = 0; i < count; ++i) library.push_back(kstest::pngBytes({64, 48}, colourOf(i)));
  return library;
}

class PickerThumbnailsTest : public kstest::WindowTest {
 protected:
  void TearDown() override {
    if (held_) held_->holdThumbnails(false);
    kstest::ScriptedPictureSource::uninstall();
    WindowTest::TearDown();
  }
  ImagePtr decodedOnThePool(const std::string& bytes, const ImageDecodeOptions& options) {
    ImagePtr decoded;
    decodeInBackground<ImagePtr>([bytes, options] { return decodeImage(bytes, options); },
                                 [&](ImagePtr image) { decoded = image; });
    runUntilIdle();
    return decoded;
  }
  std::shared_ptr<CollectionView> showPicker() {
    setRootViewController(window, std::make_shared<ImagePickerController>());
    runUntilIdle();
    window->layoutIfNeeded();
    runUntilIdle();
    return kstest::UIDriver(window).findByClass<CollectionView>();
  }
  // `library` as the picker's, its thumbnails held until the test lets
  // them go (at the latest as it ends).
  std::shared_ptr<kstest::ScriptedPictureSource> installHeld(std::vector<std::string> library) {
    held_ = kstest::ScriptedPictureSource::install();
    held_->library = std::move(library);
    held_->holdThumbnails(true);
    return held_;
  }
  // The picker opened over the held library: its grid once a decode under
  // way waits in each of the picker's places.
  std::shared_ptr<CollectionView> showPickerDecoding() {
    setRootViewController(window, std::make_shared<ImagePickerController>());
    EXPECT_TRUE(waitFor([&] {
      window->layoutIfNeeded();
      return held_->held() == ImagePickerController::kMaxThumbnailDecodes;
    }));
    return kstest::UIDriver(window).findByClass<CollectionView>();
  }

 private:
  std::shared_ptr<kstest::ScriptedPictureSource> held_;
};

// Whether every cell in view shows its own picture's colour.
void showsOwnColours(const CollectionView& grid) {
  forEachShownThumbnail(grid, [&](long row, const Image& thumbnail) {
    const Color shown = thumbnail.pixelAt(10, 10), own = colourOf(size_t(row));
    EXPECT_NEAR(shown.red(), own.red(), 0.03);
    EXPECT_NEAR(shown.green(), own.green(), 0.03);
    EXPECT_NEAR(shown.blue(), own.blue(), 0.03);
  });
}

// A decode no longer wanted decodes nothing and answers nothing, in every
// format the program decodes; wanted, the same bytes give the picture.
TEST_F(PickerThumbnailsTest, ADecodeNoLongerWantedGivesNothingInEveryFormat) {
  const std::map<ImageFormat, std::vector<std::string>> samples = {
      {ImageFormat::PNG, {kstest::pngBytes({64, 48}, Color::rgba(0.2, 0.4, 0.6)), kstest::turnedPNGBytes(64, 48, 6)}},
      {ImageFormat::JPEG,
       {kstest::jpegBytes({64, 48}, Color::rgba(0.2, 0.4, 0.6)), kstest::progressiveJPEGBytes(64, 48),
        kstest::cameraJPEGBytes(800, 600, 1, 200, 150)}},
  };
  for (const auto& info : kImageFormats) {
    if (!info.decoded) continue;
    SCOPED_TRACE(info.name);
    const auto found = samples.find(info.format);
    ASSERT_NE(found, samples.end()) << "a picture of each decoded format";
    for (const auto& bytes : found->second) {
      for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "wanted" : "no longer wanted");
        ImageDecodeOptions options;
        options.embeddedThumbnail = true;
        options.maxPixels = {150, 150};
        options.cancelled = std::make_shared<std::atomic<bool>>(!wanted);
        const DecodeCounts start = decodeCounts();
        const ImagePtr decoded = decodedOnThePool(bytes, options);
        EXPECT_EQ(decoded != nullptr, wanted);
        const DecodeCounts counted = countsSince(start);
        if (!wanted) {
          EXPECT_EQ(counted.frames, 0u);
          EXPECT_EQ(counted.embedded, 0u);
        }
      }
    }
  }
}

// Cells scrolled away while their thumbnails decode: those decodes stop
// without decoding their pictures, the cells in view take their places,
// and scrolled back the cells show their own pictures (never an empty cell
// for a picture taken as none).
TEST_F(PickerThumbnailsTest, ACellScrolledAwayStopsItsDecodeAndTheCellsInViewGoFirst) {
  auto source = installHeld(colouredLibrary(300));
  auto grid = showPickerDecoding();
  ASSERT_TRUE(grid);
  const DecodeCounts start = decodeCounts();
  grid->setContentOffset({0, (grid->contentSize().height - grid->bounds().height()) / 2});
  grid->layoutIfNeeded();
  source->holdThumbnails(false);
  ASSERT_TRUE(waitWhileWorking([&] {
    const auto inView = grid->indexPathsForVisibleItems();
    return !inView.empty() && std::all_of(inView.begin(), inView.end(), [&](const IndexPath& path) {
      return shownThumbnail(*grid->cellForItemAtIndexPath(path)) != nullptr;
    });
  }));
  runUntilIdle();
  EXPECT_EQ(source->cancelled, ImagePickerController::kMaxThumbnailDecodes);
  // Only the pictures in view were decoded.
  EXPECT_EQ(countsSince(start).frames, grid->indexPathsForVisibleItems().size());
  showsOwnColours(*grid);
  grid->setContentOffset({0, 0});
  grid->layoutIfNeeded();
  runUntilIdle();
  showsOwnColours(*grid);
  setRootViewController(window, nullptr);
}

// The cells that came into view last are decoded first: scrolled on by a
// row, the row that came in is asked for before the cells that came
// earlier, which are the first to leave.
TEST_F(PickerThumbnailsTest, TheCellsThatCameIntoViewLastAreDecodedFirst) {
  auto source = installHeld(colouredLibrary(300));
  auto grid = showPickerDecoding();
  ASSERT_TRUE(grid);
  const auto rowsInView = [&] {
    std::set<size_t> rows;
    for (const auto& path : grid->indexPathsForVisibleItems()) rows.insert(size_t(path.row));
    return rows;
  };
  const std::set<size_t> first = rowsInView();
  grid->setContentOffset({0, ImagePickerController::kThumbnailSide + 4});
  grid->layoutIfNeeded();
  std::set<size_t> cameIn;
  for (size_t row : rowsInView())
    if (!first.contains(row)) cameIn.insert(row);
  ASSERT_FALSE(cameIn.empty());
  source->holdThumbnails(false);
  ASSERT_TRUE(waitWhileWorking([&] { return source->decodes >= rowsInView().size(); }));
  runUntilIdle();
  const std::vector<size_t> asked = source->asked();
  const size_t held = ImagePickerController::kMaxThumbnailDecodes;
  ASSERT_GE(asked.size(), held + cameIn.size());
  EXPECT_EQ(std::set<size_t>(asked.begin() + held, asked.begin() + held + cameIn.size()), cameIn);
  showsOwnColours(*grid);
  setRootViewController(window, nullptr);
}

// The picker closed while its thumbnails decode: the decodes under way
// stop without decoding their pictures, and what they freed is due to go
// back to the system once they have ended.
TEST_F(PickerThumbnailsTest, ClosedWhileItsThumbnailsDecodeThePickerStopsThem) {
  auto source = installHeld(std::vector<std::string>(60, kstest::turnedJPEGBytes(400, 300, 1)));
  ASSERT_TRUE(showPickerDecoding());
  const DecodeCounts start = decodeCounts();
  const size_t due = DecodeMemory::trimsDue();
  setRootViewController(window, nullptr);
  source->holdThumbnails(false);
  runUntilIdle();
  EXPECT_EQ(RunLoop::main().awaitedCount(), 0u);
  EXPECT_EQ(source->cancelled, ImagePickerController::kMaxThumbnailDecodes);
  EXPECT_EQ(countsSince(start).frames, 0u);
  EXPECT_GT(DecodeMemory::trimsDue(), due);
}

// A camera's embedded copy stands in for its frame only when it has the
// picture's shape and nearly the pixels asked for, and is whole; either
// way the picture comes upright at its own size in points.
TEST_F(PickerThumbnailsTest, AnEmbeddedCopyIsUsedOnlyWhereItWillDo) {
  ImageDecodeOptions cell;  // a grid cell of 75 points at scale 2
  cell.maxPixels = {150, 150};
  cell.fit = ImageFit::Cover;
  cell.embeddedThumbnail = true;
  ImageDecodeOptions frameOnly = cell;
  frameOnly.embeddedThumbnail = false;
  struct Case {
    std::string name;
    std::string bytes;
    ImageDecodeOptions options;
    Size shown;  // points
    bool fromCopy;
  };
  std::vector<Case> cases;
  for (int orientation = 1; orientation <= 8; ++orientation)
    cases.push_back({"orientation " + std::to_string(orientation),
                     kstest::cameraJPEGBytes(800, 600, orientation, 200, 150),
                     cell,
                     {800, 600},
                     true});
  cases.push_back({"a camera's 160 x 120", kstest::cameraJPEGBytes(800, 600, 6, 160, 120), cell, {800, 600}, true});
  cases.push_back({"a copy too small", kstest::cameraJPEGBytes(800, 600, 1, 80, 60), cell, {800, 600}, false});
  cases.push_back({"a copy of another shape", kstest::cameraJPEGBytes(800, 450, 1, 160, 120), cell, {800, 450}, false});
  // Pixels enough, but squeezed into its cell it would show so.
  cases.push_back(
      {"another shape, pixels enough", kstest::cameraJPEGBytes(800, 450, 1, 320, 240), cell, {800, 450}, false});
  cases.push_back(
      {"a copy turned the other way", kstest::cameraJPEGBytes(800, 600, 6, 150, 200), cell, {800, 600}, false});
  cases.push_back({"a broken copy", kstest::cameraJPEGBytes(800, 600, 8, 200, 150, 40), cell, {800, 600}, false});
  cases.push_back({"no copy", kstest::turnedJPEGBytes(800, 600, 6), cell, {800, 600}, false});
  cases.push_back({"not asked for", kstest::cameraJPEGBytes(800, 600, 1, 200, 150), frameOnly, {800, 600}, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeCounts start = decodeCounts();
    const ImagePtr decoded = decodedOnThePool(c.bytes, c.options);
    ASSERT_TRUE(decoded);
    const DecodeCounts counted = countsSince(start);
    EXPECT_EQ(counted.embedded, c.fromCopy ? 1u : 0u);
    EXPECT_EQ(counted.frames, c.fromCopy ? 0u : 1u);
    EXPECT_TRUE(kstest::showsUpright(*decoded));
    EXPECT_NEAR(decoded->size().width, c.shown.width, 0.01);
    EXPECT_NEAR(decoded->size().height, c.shown.height, 0.01);
    EXPECT_GE(std::min(decoded->pixelWidth(), decoded->pixelHeight()), 120);
  }
}

// A library of camera photos that carry their own copies, from a scripted
// source and from the picture folder: the grid's first screenful decodes
// no photo's frame, and shows each upright.
TEST_F(PickerThumbnailsTest, AGridOfPhotosWithEmbeddedCopiesDecodesNoFrame) {
  const auto folder = dataRoot() / "Pictures";
  std::filesystem::create_directories(folder);
  std::vector<std::string> photos;
  for (int i = 0; i < 40; ++i) photos.push_back(kstest::cameraJPEGBytes(800, 600, i % 8 + 1, 200, 150));
  for (size_t i = 0; i < photos.size(); ++i)
    std::ofstream(folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"), std::ios::binary) << photos[i];
  for (const bool scripted : {true, false}) {
    SCOPED_TRACE(scripted ? "scripted" : "folder");
    if (scripted) {
      kstest::ScriptedPictureSource::install()->library = photos;
    } else {
      PictureSource::setCurrent(std::make_shared<FolderPictureSource>(folder));
    }
    const DecodeCounts start = decodeCounts();
    auto grid = showPicker();
    ASSERT_TRUE(grid);
    const DecodeCounts counted = countsSince(start);
    EXPECT_EQ(counted.frames, 0u);
    EXPECT_EQ(counted.embedded, grid->indexPathsForVisibleItems().size());
    forEachShownThumbnail(*grid, [](long, const Image& thumbnail) { EXPECT_TRUE(kstest::showsUpright(thumbnail)); });
    setRootViewController(window, nullptr);
  }
}

// Photos fill the grid's rows from the left, a last photo alone in its row
// too, as under the first.
TEST_F(PickerThumbnailsTest, TheGridsLastRowStartsAtTheLeft) {
  double firstColumn = -1;
  for (const long count : {5, 1, 6}) {
    SCOPED_TRACE(count);
    kstest::ScriptedPictureSource::install()->library.assign(static_cast<size_t>(count),
                                                             kstest::pngBytes({40, 30}, Color::rgba(0, 0, 1)));
    auto grid = showPicker();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->indexPathsForVisibleItems().size(), static_cast<size_t>(count));
    const auto x = [&](long item) { return grid->cellForItemAtIndexPath({0, item})->frame().origin.x; };
    if (firstColumn < 0) firstColumn = x(0);  // of a full first row
    for (long item = 0; item < count; item += 4) {
      EXPECT_EQ(x(item), firstColumn) << item;
    }
    if (count == 6) {
      EXPECT_EQ(x(5), x(1));
    }
    setRootViewController(window, nullptr);
  }
}

// Cells scrolled away and back show their thumbnails as they come back,
// before any turn of the loop, and nothing is decoded again; what is kept
// for that stays within its bound however far the grid is scrolled.
TEST_F(PickerThumbnailsTest, AThumbnailScrolledAwayAndBackIsNotDecodedAgain) {
  const auto colourOf = [](size_t i) { return Color::rgba((i % 7) / 6.0, (i / 7 % 7) / 6.0, (i / 49 % 7) / 6.0); };
  auto source = kstest::ScriptedPictureSource::install();
  for (size_t i = 0; i < 300; ++i) source->library.push_back(kstest::pngBytes({64, 48}, colourOf(i)));
  auto grid = showPicker();
  ASSERT_TRUE(grid);
  const double end = grid->contentSize().height - grid->bounds().height();
  const auto showsEachOwnPhoto = [&] {
    forEachShownThumbnail(*grid, [&](long row, const Image& thumbnail) {
      const Color shown = thumbnail.pixelAt(10, 10), own = colourOf(size_t(row));
      EXPECT_NEAR(shown.red(), own.red(), 0.03);
      EXPECT_NEAR(shown.green(), own.green(), 0.03);
      EXPECT_NEAR(shown.blue(), own.blue(), 0.03);
    });
  };
  grid->setContentOffset({0, end / 4});
  grid->layoutIfNeeded();
  runUntilIdle();
  const size_t decoded = source->decodes;
  for (double y : {0.0, end / 4, 0.0}) {
    SCOPED_TRACE(y);
    grid->setContentOffset({0, y});
    grid->layoutIfNeeded();
    showsEachOwnPhoto();
    runUntilIdle();
    EXPECT_EQ(source->decodes, decoded);
  }
  auto picker = std::dynamic_pointer_cast<ImagePickerController>(rootViewController(*window));
  ASSERT_TRUE(picker);
  EXPECT_GT(picker->recentThumbnailBytes(), 0u);
  for (double y = 0; y <= end; y += grid->bounds().height() / 2) {
    grid->setContentOffset({0, y});
    grid->layoutIfNeeded();
    runUntilIdle();
    EXPECT_LE(picker->recentThumbnailBytes(), ImagePickerController::kRecentThumbnailBytes);
  }
  setRootViewController(window, nullptr);
}

}  // namespace
