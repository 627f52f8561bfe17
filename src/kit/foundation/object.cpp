/*
 * Gives an object's dynamic class name as spelled in code, falling back to the mangled text when
 * demangling fails.
 */
#include "kit/foundation/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace kit {

std::string demangle(const char* mangled) {
  int status = 0;
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && out ? out : mangled;
  // __cxa_demangle allocates its result with malloc; free accepts the null left by a failure.
  std::free(out);
  return name;
}

std::string Object::className() const { return demangle(typeid(*this).name()); }

}  // namespace kit
