#pragma once
// Menu items as the scroll menu and the drop-down title menu take them: a
// dictionary with the host's item number and the text shown. The menus hand
// the picked dictionary back unchanged.
#include <string>

#include "kit/foundation/value.h"

inline constexpr const char* kMenuItemIndexKey = "kMenuItemIndexKey";
inline constexpr const char* kMenuItemTextKey = "kMenuItemTextKey";

namespace KSMenuItem {

// The item's text; empty when it has none.
inline std::string text(const kit::Value& item) {
  const kit::Value* t = item.is_object() ? kit::find(item, kMenuItemTextKey) : nullptr;
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

// The item at `index` of an array, or nullptr outside it.
inline const kit::Value* at(const kit::Value& items, long index) {
  if (!items.is_array() || index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(index)];
}

}  // namespace KSMenuItem
