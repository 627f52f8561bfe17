#pragma once
// The device as the application asks about it. The system version is a
// setting: "8.0" unless set (tests set older ones).
#include <memory>
#include <mutex>
#include <string>

namespace kit {

class Device {
 public:
  static std::shared_ptr<Device> currentDevice();

  std::string systemVersion() const;
  void setSystemVersion(std::string version);

 private:
  mutable std::mutex mutex_;
  std::string systemVersion_ = "8.0";
};

}  // namespace kit
