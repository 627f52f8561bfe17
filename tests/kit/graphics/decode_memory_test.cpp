#include "kit/graphics/decode_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// another decode holds. The order is read from the budget itself (what is
// in use, who still waits), as each decode holds its share until let go.
TEST(DecodeMemoryTest, WaitingDecodesAreServedInTheOrderTheyCame) {
  ASSERT_EQ(DecodeMemory::inUse(), 0u);
  ASSERT_EQ(DecodeMemory::waiting(), 0u);
  const size_t budget = kit::kDecodeMemoryBudget;
  const size_t held = budget / 2, large = budget * 3 / 4, small = budget * 3 / 8;
  std::mutex mutex;
  std::condition_variable letGo;
  std::vector<size_t> released;  // the shares let go so far
  // Each decode on a thread of its own, as on the pool, holding its share
  // until the test lets that size go.
  const auto decode = [&](size_t bytes) {
    return std::thread([&, bytes] {
      DecodeMemory memory;
      memory.reserve(bytes);
      std::unique_lock lock(mutex);
      letGo.wait(lock, [&] { return std::find(released.begin(), released.end(), bytes) != released.end(); });
    });
  };
  const auto release = [&](size_t bytes) {
    {
      std::lock_guard lock(mutex);
      released.push_back(bytes);
    }
    letGo.notify_all();
  };
  std::thread holder = decode(held);
  ASSERT_TRUE(eventually([&] { return DecodeMemory::inUse() == held; }));
  std::thread largeDecode = decode(large);
  ASSERT_TRUE(eventually([] { return DecodeMemory::waiting() == 1; }));
  // The small one would fit beside the holder, but waits behind the large
  // one (out of turn, it is served at once and nobody else waits).
  std::thread smallDecode = decode(small);
  EXPECT_TRUE(eventually([&] { return DecodeMemory::waiting() == 2 || DecodeMemory::inUse() != held; }));
  EXPECT_EQ(DecodeMemory::waiting(), 2u);
  EXPECT_EQ(DecodeMemory::inUse(), held);
  // The holder ends: the large one is served, the small one (which does
  // not fit beside it) still waits; served first, it would keep the large
  // one waiting instead.
  release(held);
  EXPECT_TRUE(eventually([] { return DecodeMemory::waiting() == 1; }));
  EXPECT_EQ(DecodeMemory::inUse(), large);
  release(large);
  release(small);
  holder.join();
  largeDecode.join();
  smallDecode.join();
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
