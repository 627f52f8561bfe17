#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/components/activity_view_controller.h"
#include "kit/components/image_picker.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "ui/golden.h"
#include "ui/image_bytes.h"
#include "ui/scripted_picture_source.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

class OverlayRecorder : public Object, public ImagePickerControllerDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                          const ImagePickerInfo& info) override {
    picked.push_back(info);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
  std::vector<ImagePickerInfo> picked;
  int cancelled = 0;
};

// The thumbnail a cell of the picker's grid shows.
ImagePtr thumbnailIn(const View& cell) {
  for (const auto& sub : cell.subviews()) {
    if (auto image = std::dynamic_pointer_cast<ImageView>(sub)) return image->image();
    if (ImagePtr inner = thumbnailIn(*sub)) return inner;
  }
  return nullptr;
}

bool sameColour(const Color& a, const Color& b) {
  return std::abs(a.red() - b.red()) < 0.03 && std::abs(a.green() - b.green()) < 0.03 &&
         std::abs(a.blue() - b.blue()) < 0.03;
}

class PickerShareOverlayTest : public kstest::WindowTest {
 protected:
  void TearDown() override {
    kstest::ScriptedPictureSource::uninstall();
    WindowTest::TearDown();
  }
  // The library listed, the grid laid out and its cells' thumbnails decoded.
  void showGrid() {
    runUntilIdle();
    window->layoutIfNeeded();
    runUntilIdle();
  }
  // The picker at the window's root, its grid shown; `recorder` hears its choices.
  std::shared_ptr<ImagePickerController> openPicker(const std::shared_ptr<OverlayRecorder>& recorder = nullptr) {
    auto picker = std::make_shared<ImagePickerController>();
    if (recorder) picker->setDelegate(recorder);
    setRootViewController(window, picker);
    showGrid();
    return picker;
  }
  void fillCache(size_t files, size_t bytes) {
    auto folder = RemoteImageLoader::shared()->diskCacheFolder();
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < files; ++i)
      std::ofstream(folder / std::to_string(i), std::ios::binary) << std::string(bytes, 'x');
  }
};

TEST_F(PickerShareOverlayTest, TheCacheCountsItsBytesOnDiskAndClearsThemOnAWorker) {
  auto loader = RemoteImageLoader::shared();
  EXPECT_EQ(loader->diskSize(), 0u);  // no folder yet
  fillCache(3, 1000);
  std::filesystem::create_directories(loader->diskCacheFolder() / "sub");  // folders count nothing
  EXPECT_EQ(loader->diskSize(), 3000u);
  bool done = false;
  loader->clearDisk([&] { done = true; });
  EXPECT_FALSE(done);  // on the main queue, later
  ASSERT_TRUE(waitWhileWorking([&] { return done; }, 30));
  EXPECT_EQ(loader->diskSize(), 0u);
}

TEST_F(PickerShareOverlayTest, TheOverlayGrowsToItsMinimumShowsACustomViewAndHidesAfterADelay) {
  auto hud = ProgressHUD::showHUDAddedTo(window, false);
  hud->setLabelText("正在清理");
  const Rect natural = hud->boxFrame();
  hud->setMinSize({135, 135});
  EXPECT_GE(hud->boxFrame().size.width, 135);
  EXPECT_EQ(hud->boxFrame().size.height, std::max(135.0, natural.size.height));
  auto mark = std::make_shared<ImageView>(Rect{0, 0, 37, 37});
  hud->setCustomView(mark);
  EXPECT_EQ(mark->superview(), hud);
  hud->layoutIfNeeded();
  EXPECT_TRUE(mark->isHidden());  // the spinner shows until the mode says otherwise
  hud->setMode(ProgressHUD::Mode::CustomView);
  hud->layoutIfNeeded();
  EXPECT_FALSE(mark->isHidden());
  const Rect box = hud->boxFrame();
  EXPECT_NEAR(mark->frame().center().x, box.center().x, 1);
  EXPECT_GT(mark->frame().origin.y, box.origin.y);

  hud->hide(true, 1.0);
  fastForwardBy(0.9);
  EXPECT_FALSE(hud->isHiding());
  fastForwardBy(0.2 + ProgressHUD::kAnimationDuration);
  EXPECT_FALSE(hud->superview());
}

TEST_F(PickerShareOverlayTest, ThePickerShowsTheLibraryAndHandsOverTheSquareCrop) {
  auto source = kstest::ScriptedPictureSource::install();
  source->library.push_back(kstest::pngBytes({120, 80}, Color::rgba(0.2, 0.5, 0.9)));
  source->library.push_back(kstest::pngBytes({60, 90}, Color::rgba(0.9, 0.5, 0.2)));
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));

  auto recorder = std::make_shared<OverlayRecorder>();
  auto picker = std::make_shared<ImagePickerController>();
  picker->setAllowsEditing(true);
  picker->setDelegate(recorder);
  setRootViewController(window, picker);
  runUntilIdle();  // the library is listed on the pool
  kstest::UIDriver ui(window);
  ASSERT_TRUE(ui.tap(ui.findByTag(ImagePickerController::kThumbnailTagBase + 1)));
  ASSERT_EQ(recorder->picked.size(), 1u);
  ASSERT_TRUE(recorder->picked[0].originalImage);
  EXPECT_EQ(recorder->picked[0].originalImage->size(), (Size{60, 90}));
  EXPECT_TRUE(sameColour(recorder->picked[0].originalImage->pixelAt(2, 2), Color::rgba(0.9, 0.5, 0.2)));
  ASSERT_TRUE(recorder->picked[0].editedImage);
  EXPECT_EQ(recorder->picked[0].editedImage->size(), (Size{60, 60}));
  ASSERT_TRUE(ui.tapText("取消"));
  EXPECT_EQ(recorder->cancelled, 1);
  setRootViewController(window, nullptr);

  // Without editing only the original goes; a missing camera takes nothing.
  source->hasCamera = true;
  auto camera = std::make_shared<ImagePickerController>();
  camera->setSourceType(ImagePickerSourceType::Camera);
  camera->setDelegate(recorder);
  camera->takePicture();
  EXPECT_EQ(recorder->picked.size(), 1u);
  source->cameraPicture = imageWithData(source->library[0]);
  camera->takePicture();
  ASSERT_EQ(recorder->picked.size(), 2u);
  EXPECT_FALSE(recorder->picked[1].editedImage);
}

// The folder is listed by names and sizes: a file that is no picture by its
// name, or too large, is left out unread; one that turns out to be no
// picture keeps an empty cell that cannot be chosen. A chosen photo comes
// no larger than the screen.
TEST_F(PickerShareOverlayTest, TheDesktopLibraryIsTheDataRootsPictureFolder) {
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  const auto folder = dataRoot() / "Pictures";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "b.png", std::ios::binary) << kstest::pngBytes({20, 20}, Color::whiteColor());
  std::ofstream(folder / "a.jpg", std::ios::binary) << kstest::jpegBytes({30, 20}, Color::whiteColor());
  std::ofstream(folder / "notes.txt") << "not a picture";
  std::ofstream(folder / "c.png") << "not a picture either";
  std::ofstream(folder / "d.png", std::ios::binary) << kstest::largePNGBytes(10000, 10000);  // over the budget
  std::ofstream(folder / "e.png", std::ios::binary) << kstest::largePNGBytes(4096, 4096);    // a 16 MP photograph
  std::ofstream(folder / "f.jpg", std::ios::binary) << kstest::jpegBytes({30, 20}, Color::whiteColor());
  std::filesystem::resize_file(folder / "f.jpg", FolderPictureSource::kMaxFileBytes + 1);  // too large to read
  std::filesystem::create_directories(folder / "g.png");                                   // a folder
  PictureSource::setCurrent(nullptr);
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  std::vector<LibraryPicture> listed;
  decodeInBackground<std::vector<LibraryPicture>>([] { return PictureSource::current()->libraryPictures(); },
                                                  [&](std::vector<LibraryPicture> read) { listed = std::move(read); });
  runUntilIdle();
  std::vector<std::string> names;
  for (const auto& picture : listed) {
    names.push_back(picture.name);
    EXPECT_EQ(picture.bytes, std::filesystem::file_size(folder / picture.name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.png", "c.png", "d.png", "e.png"}));

  auto recorder = std::make_shared<OverlayRecorder>();
  openPicker(recorder);
  kstest::UIDriver ui(window);
  const double scale = Screen::mainScreen()->scale();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[size_t(i)]);
    auto cell =
        std::dynamic_pointer_cast<CollectionViewCell>(ui.findByTag(ImagePickerController::kThumbnailTagBase + i));
    ASSERT_TRUE(cell);
    const ImagePtr thumbnail = thumbnailIn(*cell);
    const bool picture = names[size_t(i)] != "c.png" && names[size_t(i)] != "d.png";
    ASSERT_EQ(thumbnail != nullptr, picture);
    if (picture) {
      // Drawn at the size it was made.
      EXPECT_EQ(thumbnail->size(),
                (Size{ImagePickerController::kThumbnailSide, ImagePickerController::kThumbnailSide}));
      EXPECT_EQ(thumbnail->pixelWidth(), int(ImagePickerController::kThumbnailSide * scale));
    }
    ASSERT_TRUE(ui.tap(cell));
    EXPECT_EQ(recorder->picked.size(), picture ? 1u : 0u);
    if (picture) {
      ASSERT_TRUE(recorder->picked[0].originalImage);
      if (names[size_t(i)] == "e.png") {
        // The photograph is read no larger than the screen (640 x 1136
        // pixels) and keeps its size in points.
        EXPECT_EQ(recorder->picked[0].originalImage->size(), (Size{4096, 4096}));
        EXPECT_EQ(recorder->picked[0].originalImage->pixelWidth(), 640);
      }
    }
    recorder->picked.clear();
  }
  setRootViewController(window, nullptr);
}

// A chosen photo that takes long to read (a 50 MP one without an embedded
// copy takes seconds) shows the progress overlay over the grid at once,
// before any turn of the loop; taps on the grid meanwhile reach the
// overlay, not another photo. Only the first choice reaches the delegate,
// once read; 取消 stays open meanwhile, and a choice cancelled so is not
// handed over.
TEST_F(PickerShareOverlayTest, AChosenPhotoBeingReadShowsTheOverlayAndTakesNoOtherChoice) {
  const Color colours[] = {Color::rgba(0.9, 0.1, 0.1), Color::rgba(0.1, 0.8, 0.2), Color::rgba(0.2, 0.3, 0.9)};
  auto source = kstest::ScriptedPictureSource::install();
  for (const Color& colour : colours) source->library.push_back(kstest::pngBytes({60, 40}, colour));
  auto recorder = std::make_shared<OverlayRecorder>();
  openPicker(recorder);
  kstest::UIDriver ui(window);
  auto grid = ui.findByClass<CollectionView>();
  ASSERT_TRUE(grid);
  const auto centre = [](const ViewPtr& view) { return view->convertRectToView(view->bounds(), nullptr).center(); };
  const ViewPtr first = ui.findByTag(ImagePickerController::kThumbnailTagBase + 1);
  const ViewPtr second = ui.findByTag(ImagePickerController::kThumbnailTagBase + 2);
  ASSERT_TRUE(first && second);
  const auto reaches = [&](Point p, const ViewPtr& view) {
    const ViewPtr hit = window->hitTest(p);
    return hit && (hit == view || hit->isDescendantOfView(view.get()));
  };

  // Let go however the test ends: a read held for good holds every later test.
  const std::shared_ptr<void> letGo(nullptr, [&source](void*) { source->holdPictures(false); });
  source->holdPictures(true);
  window->tapAt(centre(first));
  const auto shown = ProgressHUD::allHUDsForView(grid->superview());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->convertRectToView(shown[0]->bounds(), nullptr), grid->convertRectToView(grid->bounds(), nullptr));
  EXPECT_TRUE(reaches(centre(second), shown[0]));
  window->tapAt(centre(second));
  source->holdPictures(false);
  runUntilIdle();
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_TRUE(sameColour(recorder->picked[0].originalImage->pixelAt(2, 2), colours[1]));
  EXPECT_TRUE(ProgressHUD::allHUDsForView(grid->superview()).empty());

  // Chosen again and cancelled while it is read: nothing more is chosen.
  source->holdPictures(true);
  window->tapAt(centre(second));
  ASSERT_EQ(ProgressHUD::allHUDsForView(grid->superview()).size(), 1u);
  const ViewPtr cancel = ui.findByText("取消");
  ASSERT_TRUE(cancel);
  window->tapAt(centre(cancel));
  EXPECT_EQ(recorder->cancelled, 1);
  source->holdPictures(false);
  runUntilIdle();
  EXPECT_EQ(recorder->picked.size(), 1u);
  setRootViewController(window, nullptr);
}

// The picker closed while a photo is still read: the memory its decodes
// freed is due to go back to the system only once that read has ended (it
// frees its memory then), not as the picker closes before it.
TEST_F(PickerShareOverlayTest, ClosedWhileAPhotoIsReadItsMemoryGoesBackAfterTheRead) {
  auto source = kstest::ScriptedPictureSource::install();
  for (int i = 0; i < 3; ++i) source->library.push_back(kstest::pngBytes({60, 40}, Color::rgba(0.1, 0.8, 0.2)));
  auto picker = openPicker();
  kstest::UIDriver ui(window);
  const ViewPtr cell = ui.findByTag(ImagePickerController::kThumbnailTagBase + 1);
  ASSERT_TRUE(cell);
  const std::shared_ptr<void> letGo(nullptr, [&source](void*) { source->holdPictures(false); });
  source->holdPictures(true);
  window->tapAt(cell->convertRectToView(cell->bounds(), nullptr).center());
  const size_t due = DecodeMemory::trimsDue();
  setRootViewController(window, nullptr);
  picker.reset();
  EXPECT_EQ(DecodeMemory::trimsDue(), due);
  source->holdPictures(false);
  runUntilIdle();
  EXPECT_GT(DecodeMemory::trimsDue(), due);
}

// A library of hundreds of photos: the first screenful shows once the cells
// in view are decoded, and nothing else is; the grid holds the thumbnails of
// the cells in view, whatever the library's size, and each cell shows its
// own photo as the grid is scrolled to the end and back.
TEST_F(PickerShareOverlayTest, TheGridDecodesAndHoldsOnlyTheCellsInViewWhateverTheLibrarysSize) {
  const auto colourOf = [](size_t i) { return Color::rgba((i % 7) / 6.0, (i / 7 % 7) / 6.0, (i / 49 % 7) / 6.0); };
  const double scale = Screen::mainScreen()->scale();
  const size_t thumbnailBytes =
      size_t(ImagePickerController::kThumbnailSide * scale) * size_t(ImagePickerController::kThumbnailSide * scale) * 4;
  std::vector<size_t> held;
  for (size_t photos : {50, 300}) {
    SCOPED_TRACE(photos);
    auto source = kstest::ScriptedPictureSource::install();
    for (size_t i = 0; i < photos; ++i) source->library.push_back(kstest::pngBytes({64, 48}, colourOf(i)));
    auto picker = openPicker();
    auto grid = kstest::UIDriver(window).findByClass<CollectionView>();
    ASSERT_TRUE(grid);
    const auto showsItsOwnPhotos = [&] {
      const auto inView = grid->indexPathsForVisibleItems();
      ASSERT_GE(inView.size(), 24u);  // a screenful of six rows of four
      for (const auto& path : inView) {
        SCOPED_TRACE(path.row);
        auto cell = grid->cellForItemAtIndexPath(path);
        ASSERT_TRUE(cell);
        const ImagePtr thumbnail = thumbnailIn(*cell);
        ASSERT_TRUE(thumbnail);
        EXPECT_TRUE(sameColour(thumbnail->pixelAt(10, 10), colourOf(size_t(path.row))));
      }
      EXPECT_EQ(picker->thumbnailBytes(), inView.size() * thumbnailBytes);
    };
    showsItsOwnPhotos();
    EXPECT_EQ(source->decodes, grid->indexPathsForVisibleItems().size());
    held.push_back(picker->thumbnailBytes());
    const double end = grid->contentSize().height - grid->bounds().height();
    for (double y : {end / 3, end / 2, end, end / 2, 0.0}) {
      grid->setContentOffset({0, y});
      grid->layoutIfNeeded();
      runUntilIdle();
      showsItsOwnPhotos();
    }
    setRootViewController(window, nullptr);
  }
  EXPECT_EQ(held[0], held[1]);
}

// The picker's screen: its bar, and the grid of square thumbnails four to
// a row, a file that is no picture left empty.
TEST_F(PickerShareOverlayTest, ThePickerScreenShowsTheLibrarysGrid) {
  auto source = kstest::ScriptedPictureSource::install();
  for (int i = 0; i < 10; ++i)
    source->library.push_back(i == 6 ? std::string("not a picture")
                                     : kstest::turnedJPEGBytes(i % 2 ? 40 : 80, i % 2 ? 80 : 60, i % 8 + 1));
  setRootViewController(window, std::make_shared<ImagePickerController>());
  showGrid();
  EXPECT_TRUE(
      kstest::matchesGolden(*kstest::UIDriver(window).render(), "tests/kit/components/golden/image_picker.png"));
  setRootViewController(window, nullptr);
}

TEST_F(PickerShareOverlayTest, TheShareSheetShowsItsTextAndItsCancelReportsNothingShared) {
  auto root = std::make_shared<ViewController>();
  setRootViewController(window, root);
  auto sheet = std::make_shared<ActivityViewController>(std::vector<std::string>{"推荐给大家"});
  std::optional<bool> completed;
  sheet->setCompletionHandler([&](const std::optional<std::string>& type, bool done) {
    EXPECT_FALSE(type);
    completed = done;
  });
  ASSERT_TRUE(root->presentViewController(sheet, false));
  kstest::UIDriver ui(window);
  EXPECT_TRUE(ui.findByText("推荐给大家"));
  // A sheet over the screen: the screen stays beneath it, seen through its dimmed backdrop.
  EXPECT_EQ(root->view()->window(), window);
  EXPECT_LT(sheet->view()->backgroundColor().alpha(), 1);
  ASSERT_TRUE(ui.tapText("取消"));
  fastForwardBy(1);
  EXPECT_EQ(completed, std::optional<bool>(false));
  EXPECT_FALSE(root->presentedViewController());
  setRootViewController(window, nullptr);
}

}  // namespace
