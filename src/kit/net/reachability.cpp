/*
 * Keeps a reachability status current by running a probe on the main queue, soon after monitoring
 * starts and then on a repeating timer. A result is stored and passed to the change block only
 * when it differs from the last. Holding a timer is what marks monitoring as on, and the queued
 * and timed closures hold weak references, so they don't keep the object alive.
 */
#include "kit/net/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string_view>

#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"

namespace kit {

std::shared_ptr<Reachability> Reachability::forHost(std::string host) {
  return std::make_shared<Reachability>(std::move(host));
}

Reachability::Reachability(std::string host) : host_(std::move(host)) {}

Reachability::~Reachability() { stopMonitoring(); }

void Reachability::startMonitoring() {
  KS_ASSERT_MAIN_QUEUE();
  // A second start replaces the timer instead of leaving two running.
  stopMonitoring();
  std::weak_ptr<Reachability> weak = weakAs<Reachability>();
  dispatchMain([weak] {
    // Skips the probe if monitoring stopped while this was queued.
    if (auto self = weak.lock(); self && self->isMonitoring()) self->probeNow();
  });
  timer_ = Timer::scheduledTimer(kProbeInterval, true, [weak](Timer& timer) {
    if (auto self = weak.lock()) self->probeNow();
    else timer.invalidate();
  });
}

void Reachability::stopMonitoring() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void Reachability::setProbe(Probe probe) {
  // An empty probe brings back the interface one, so probe_ stays callable.
  probe_ = probe ? std::move(probe) : Probe(&Reachability::interfaceProbe);
  if (!isMonitoring()) return;
  std::weak_ptr<Reachability> weak = weakAs<Reachability>();
  dispatchMain([weak] {
    if (auto self = weak.lock(); self && self->isMonitoring()) self->probeNow();
  });
}

void Reachability::probeNow() {
  KS_ASSERT_MAIN_QUEUE();
  ReachabilityStatus s = probe_(host_);
  if (s == status_) return;
  // Stored before the block runs, so a block that reads status() sees the new value.
  status_ = s;
  if (changed_) changed_(s);
}

ReachabilityStatus Reachability::interfaceProbe(const std::string&) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return ReachabilityStatus::NotReachable;
  ReachabilityStatus best = ReachabilityStatus::NotReachable;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING) || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    if (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6) continue;
    std::string_view name = a->ifa_name ? a->ifa_name : "";
    if (name.starts_with("wwan") || name.starts_with("ppp") || name.starts_with("rmnet")) {
      // Mobile counts only while nothing else was found, and Wi-Fi overwrites it: with wwan0 and
      // en0 both up, the result is ReachableViaWiFi in either order.
      if (best == ReachabilityStatus::NotReachable) best = ReachabilityStatus::ReachableViaWWAN;
    } else {
      best = ReachabilityStatus::ReachableViaWiFi;
    }
  }
  ::freeifaddrs(list);
  return best;
}

const char* reachabilityStatusName(ReachabilityStatus status) {
  switch (status) {
    case ReachabilityStatus::Unknown: return "Unknown";
    case ReachabilityStatus::NotReachable: return "NotReachable";
    case ReachabilityStatus::ReachableViaWWAN: return "ReachableViaWWAN";
    case ReachabilityStatus::ReachableViaWiFi: return "ReachableViaWiFi";
  }
  return "Unknown";
}

}  // namespace kit
