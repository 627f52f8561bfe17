#pragma once
// Network reachability: a status that starts undetermined and is updated on
// the main queue. The default probe reads the machine's network interfaces
// (an interface that is up, not loopback and has an address makes the host
// reachable; wwan/ppp interfaces count as the mobile network).
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/object.h"

namespace kit {

class Timer;

enum class ReachabilityStatus {
  Unknown = -1,  // not yet determined
  NotReachable = 0,
  ReachableViaWWAN = 1,
  ReachableViaWiFi = 2,
};

class Reachability final : public Object {
 public:
  using Probe = std::function<ReachabilityStatus(const std::string& host)>;
  using StatusBlock = std::function<void(ReachabilityStatus)>;

  static constexpr double kProbeInterval = 10.0;

  static std::shared_ptr<Reachability> forHost(std::string host);
  explicit Reachability(std::string host);
  ~Reachability() override;

  const std::string& host() const { return host_; }
  ReachabilityStatus status() const { return status_; }
  bool isReachable() const {
    return status_ == ReachabilityStatus::ReachableViaWWAN || status_ == ReachabilityStatus::ReachableViaWiFi;
  }
  bool isReachableViaWWAN() const { return status_ == ReachabilityStatus::ReachableViaWWAN; }
  bool isReachableViaWiFi() const { return status_ == ReachabilityStatus::ReachableViaWiFi; }

  // Called on the main queue whenever the status changes.
  void setStatusChangeBlock(StatusBlock block) { changed_ = std::move(block); }

  // The first status arrives on a later turn of the main queue, then the
  // probe runs again every kProbeInterval seconds of the run loop's clock.
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const { return timer_ != nullptr; }

  // Replaces the probe (tests, other platforms) and probes again at once.
  void setProbe(Probe probe);

  static ReachabilityStatus interfaceProbe(const std::string& host);

 private:
  void probeNow();
  std::string host_;
  Probe probe_ = &Reachability::interfaceProbe;
  ReachabilityStatus status_ = ReachabilityStatus::Unknown;
  StatusBlock changed_;
  std::shared_ptr<Timer> timer_;
};

const char* reachabilityStatusName(ReachabilityStatus status);

}  // namespace kit
