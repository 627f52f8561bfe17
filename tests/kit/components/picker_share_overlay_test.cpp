#include <gtest/gtest.h>

#include <fstream>

#include "kit/components/activity_view_controller.h"
#include "kit/components/image_picker.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/graphics/image_decoder.h"
#include "kit/views/image_view.h"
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

class PickerShareOverlayTest : public kstest::WindowTest {
 protected:
  void TearDown() override {
    kstest::ScriptedPictureSource::uninstall();
    WindowTest::TearDown();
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
  source->library.push_back(imageWithData(kstest::pngBytes({120, 80}, Color::rgba(0.2, 0.5, 0.9))));
  source->library.push_back(imageWithData(kstest::pngBytes({60, 90}, Color::rgba(0.9, 0.5, 0.2))));
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));

  auto recorder = std::make_shared<OverlayRecorder>();
  auto picker = std::make_shared<ImagePickerController>();
  picker->setAllowsEditing(true);
  picker->setDelegate(recorder);
  setRootViewController(window, picker);
  runUntilIdle();  // the library is read on the pool
  kstest::UIDriver ui(window);
  ASSERT_TRUE(ui.tap(ui.findByTag(ImagePickerController::kThumbnailTagBase + 1)));
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked[0].originalImage, source->library[1]);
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
  source->cameraPicture = source->library[0];
  camera->takePicture();
  ASSERT_EQ(recorder->picked.size(), 2u);
  EXPECT_FALSE(recorder->picked[1].editedImage);
}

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
  PictureSource::setCurrent(nullptr);
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  std::vector<ImagePtr> pictures;
  decodeInBackground<std::vector<ImagePtr>>([] { return PictureSource::current()->libraryPictures(); },
                                            [&](std::vector<ImagePtr> read) { pictures = std::move(read); });
  runUntilIdle();
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0]->size(), (Size{30, 20}));  // by name
  // The photograph is read no larger than the screen (640 x 1136 pixels)
  // and keeps its size in points.
  EXPECT_EQ(pictures[2]->size(), (Size{4096, 4096}));
  EXPECT_EQ(pictures[2]->pixelWidth(), 640);

  // The grid draws each thumbnail at the size it was made.
  auto picker = std::make_shared<ImagePickerController>();
  setRootViewController(window, picker);
  runUntilIdle();
  ASSERT_EQ(picker->thumbnails().size(), 3u);
  for (const auto& thumbnail : picker->thumbnails()) {
    EXPECT_EQ(thumbnail->size(), (Size{ImagePickerController::kThumbnailSide, ImagePickerController::kThumbnailSide}));
    EXPECT_EQ(thumbnail->scale(), Screen::mainScreen()->scale());
  }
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
  ASSERT_TRUE(ui.tapText("取消"));
  fastForwardBy(1);
  EXPECT_EQ(completed, std::optional<bool>(false));
  EXPECT_FALSE(root->presentedViewController());
  setRootViewController(window, nullptr);
}

}  // namespace
