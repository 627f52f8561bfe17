#pragma once
// A test with its own key window, dropped before the shared state is reset.
#include <memory>

#include "kit/views/window.h"
#include "kit_test.h"

namespace kstest {

class WindowTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window.reset();
    KitTest::TearDown();
  }
  kit::WindowPtr window;
};

}  // namespace kstest
