#pragma once
#include <functional>

namespace kit {

using Task = std::function<void()>;

// Something that runs tasks: the main run loop, the global thread pool.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void execute(Task task) = 0;
};

}  // namespace kit
