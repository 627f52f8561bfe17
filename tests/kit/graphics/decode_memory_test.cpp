#include "kit/graphics/decode_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/graphics/image_decoder.h"
#include "kit/graphics/jpeg.h"

namespace {

using kit::DecodeMemory;

// Waits (on the test's thread) until `done`, with a bound only a hang reaches.
bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Decodes waiting for their share are served in the order they came: a
// large one is not overtaken by a smaller one that would fit beside what
// another decode holds.
TEST(DecodeMemoryTest, WaitingDecodesAreServedInTheOrderTheyCame) {
  ASSERT_EQ(DecodeMemory::inUse(), 0u);
  ASSERT_EQ(DecodeMemory::waiting(), 0u);
  const size_t budget = kit::kDecodeMemoryBudget;
  std::mutex mutex;
  std::condition_variable letGo;
  bool released = false;
  std::vector<std::string> served;
  const auto servedNow = [&] {
    std::lock_guard lock(mutex);
    return served;
  };
  // Each decode on a thread of its own, as on the pool.
  std::thread holder([&] {
    DecodeMemory memory;
    memory.reserve(budget / 2);
    std::unique_lock lock(mutex);
    letGo.wait(lock, [&] { return released; });
  });
  ASSERT_TRUE(eventually([] { return DecodeMemory::inUse() == kit::kDecodeMemoryBudget / 2; }));
  const auto decode = [&](const char* name, size_t bytes) {
    return std::thread([&, name, bytes] {
      DecodeMemory memory;
      memory.reserve(bytes);
      std::lock_guard lock(mutex);
      served.push_back(name);
    });
  };
  std::thread large = decode("large", budget * 3 / 4);
  ASSERT_TRUE(eventually([] { return DecodeMemory::waiting() == 1; }));
  std::thread small = decode("small", budget / 8);
  // The small one waits behind the large one (or, out of turn, is served).
  EXPECT_TRUE(eventually([&] { return DecodeMemory::waiting() == 2 || !servedNow().empty(); }));
  EXPECT_TRUE(servedNow().empty());
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  letGo.notify_all();
  holder.join();
  large.join();
  small.join();
  EXPECT_EQ(served, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(DecodeMemory::inUse(), 0u);
  EXPECT_EQ(DecodeMemory::waiting(), 0u);
}

// A decode that fails after it set its share aside gives the share back,
// whichever way its stream turned out not to be a picture.
TEST(DecodeMemoryTest, AFailedDecodeGivesItsShareBack) {
  const kit::ImagePtr noise = kit::Image::imageWithSize({96, 64}, true, 1, [](kit::Canvas& canvas) {
    uint32_t seed = 7;
    for (int y = 0; y < 64; y += 4)
      for (int x = 0; x < 96; x += 4) {
        seed = seed * 1664525u + 1013904223u;
        canvas.fillRect({double(x), double(y), 4, 4}, kit::Color::white((seed >> 24) / 255.0));
      }
  });
  const std::string png = noise->pngData();
  const std::string jpeg = kit::jpegData(*noise, 0.9);
  std::string corrupt = png;
  corrupt[png.find("IDAT") + 20] ^= 0x55;  // its pixels fail their check
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a PNG cut inside its pixels", png.substr(0, png.size() * 2 / 3)},
      {"a PNG with damaged pixels", corrupt},
      {"a JPEG cut inside its frame", jpeg.substr(0, jpeg.size() * 2 / 3)},
  };
  ASSERT_EQ(DecodeMemory::inUse(), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeMemory::resetPeak();
    kit::ImagePtr decoded;
    std::thread([&] { decoded = kit::decodeImage(c.bytes); }).join();
    EXPECT_FALSE(decoded);
    EXPECT_GT(DecodeMemory::peak(), 0u);  // it failed after taking its share
    EXPECT_EQ(DecodeMemory::inUse(), 0u);
  }
}

}  // namespace
