/*
 * Checks a host reachability monitor by feeding it chosen answers through a replaced probe and
 * moving time forward one probe interval at a time. The status block records what it is handed, so
 * the test sees both the current status and the sequence of changes. A second test calls the
 * interface probe directly.
 */
#include "kit/net/reachability.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit_test.h"

namespace {

using kit::ReachabilityStatus;

class ReachabilityTest : public kstest::KitTest {};

TEST_F(ReachabilityTest, NotReachableUntilTheFirstStatusArrives) {
  auto r = kit::Reachability::forHost("www.example.org");
  std::vector<ReachabilityStatus> seen;
  r->setStatusChangeBlock([&](ReachabilityStatus s) { seen.push_back(s); });
  // The probe captures this by reference, so assigning it later changes what the next probe
  // answers.
  ReachabilityStatus next = ReachabilityStatus::ReachableViaWiFi;
  r->setProbe([&](const std::string& host) {
    EXPECT_EQ(host, "www.example.org");
    return next;
  });
  r->startMonitoring();
  EXPECT_EQ(r->status(), ReachabilityStatus::Unknown);
  EXPECT_FALSE(r->isReachable());
  runUntilIdle();
  EXPECT_TRUE(r->isReachableViaWiFi());

  next = ReachabilityStatus::ReachableViaWWAN;
  fastForwardBy(kit::Reachability::kProbeInterval);
  EXPECT_TRUE(r->isReachableViaWWAN());
  next = ReachabilityStatus::NotReachable;
  fastForwardBy(kit::Reachability::kProbeInterval);
  EXPECT_FALSE(r->isReachable());
  fastForwardBy(kit::Reachability::kProbeInterval);  // unchanged: no call
  EXPECT_EQ(seen,
            (std::vector<ReachabilityStatus>{ReachabilityStatus::ReachableViaWiFi, ReachabilityStatus::ReachableViaWWAN,
                                             ReachabilityStatus::NotReachable}));
  r->stopMonitoring();
  // A probe still running after the stop would pick this up within three intervals and move the
  // status off NotReachable.
  next = ReachabilityStatus::ReachableViaWiFi;
  fastForwardBy(kit::Reachability::kProbeInterval * 3);
  EXPECT_EQ(r->status(), ReachabilityStatus::NotReachable);
}

TEST_F(ReachabilityTest, TheInterfaceProbeAnswersADeterminedStatus) {
  // Which status comes back depends on the machine running the test, so only Unknown is ruled out.
  EXPECT_NE(kit::Reachability::interfaceProbe("example.org"), ReachabilityStatus::Unknown);
}

}  // namespace
