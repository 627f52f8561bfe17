#pragma once
// A self-plan reminder's category: the server's id (held as text) and the
// name the member typed, with the three server operations on the member's
// categories. It keeps no list of its own: a fetch hands its result over.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSSynchromRemindCategoryModel : public kit::Object {
 public:
  using CategoryList = std::vector<std::shared_ptr<KSSynchromRemindCategoryModel>>;
  using FetchBlock = std::function<void(const kit::OptError& error, const std::optional<CategoryList>& categories)>;
  using ErrorBlock = std::function<void(const kit::OptError& error)>;

  std::optional<std::string> categoryId;
  std::optional<std::string> categoryName;

  // "id" (a number becomes its decimal text, null the empty text) and
  // "name" (a text; anything else leaves no name); other keys are ignored.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);

  // Same name (exact) and the same integer value of the id texts (the
  // leading number, 0 for none). A category without a name equals nothing.
  bool isEqual(const KSSynchromRemindCategoryModel* other) const;
  bool isEqual(const std::shared_ptr<KSSynchromRemindCategoryModel>& other) const { return isEqual(other.get()); }

  // {"categoryId", "categoryName"}, each only when set.
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // API 46, the first page of up to 500: the categories in the reply's order.
  static void fetchAllRemindCategoriesFromNetWithCompletionHandler(FetchBlock completion);
  // API 45 with this category's name; on success the reply's "recordId"
  // becomes its id (dropped when the category is gone by then).
  void addNewRemindCategoryToNetWithCompletionHandler(ErrorBlock completion);
  // API 44 by this category's id; the category itself does not change.
  void deleteRemindCategoryFromNetWithCompletionHandler(ErrorBlock completion);

  // The text of an id value: a number's decimal text, a text as it is, the
  // empty text for null; nothing for a missing value.
  static std::optional<std::string> idText(const kit::Value* value);
};

using KSSynchromRemindCategoryModelPtr = std::shared_ptr<KSSynchromRemindCategoryModel>;
