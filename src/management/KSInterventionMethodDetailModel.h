#pragma once
// One item of the intervention method calendar. Only the three texts a
// self-plan item carries are here so far: for an item of type "localRemind"
// (made from a reminder of the shared reminder list) the reminder's title,
// its content and its category's name.
#include <optional>
#include <string>

#include "kit/foundation/object.h"

class KSInterventionMethodDetailModel : public kit::Object {
 public:
  std::optional<std::string> mainTitle;
  std::optional<std::string> subTitle;
  std::optional<std::string> contentUrlText;
};
