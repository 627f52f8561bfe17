#pragma once
// The client's own models against the local service: the demo member signed
// in through the client's login, and helpers that wait for a model's
// completion and read a business refusal's code.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/KSNetController.h"
#include "kit/foundation/error.h"
#include "service/service_test.h"

namespace kstest {

class ContractTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    auto error = signInAsDemo();
    ASSERT_FALSE(error) << error->localizedDescription;
  }

  // Runs `start` with a completion whose first argument is the error and
  // waits for it (`seconds` of real time at most; requests of megabytes
  // take their time on a busy machine); the error it got. The state is
  // shared, so a completion that comes after a failed wait touches nothing gone.
  template <class Start>
  kit::OptError await(Start start, double seconds = 60) {
    struct State {
      bool done = false;
      kit::OptError error;
    };
    auto state = std::make_shared<State>();
    start([state](const kit::OptError& e, const auto&...) {
      state->error = e;
      state->done = true;
    });
    EXPECT_TRUE(waitFor([&] { return state->done; }, seconds)) << "no completion";
    settle();
    return state->error;
  }

  // The code of a business refusal ("2005"), or what went wrong instead.
  static std::string refusal(const kit::OptError& error) {
    if (!error) return "<accepted>";
    if (error->domain != kKSErrorCodeBusinessErrorDomain)
      return "<" + error->domain + ": " + error->localizedDescription + ">";
    return error->failureReason;
  }
};

}  // namespace kstest
