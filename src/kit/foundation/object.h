#pragma once
#include <memory>
#include <string>

namespace kit {

// Base of every object with identity (views, controllers, models, services).
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  // The class name as written in code ("KSNetController", "kit::View"), for
  // the places that compare class names.
  virtual std::string className() const;

  template <class T>
  std::shared_ptr<T> sharedAs() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakAs() {
    return sharedAs<T>();
  }
};

std::string demangle(const char* mangled);

}  // namespace kit
