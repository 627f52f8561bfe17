/*
 * Reads categories from server replies and posts the requests that list, add and delete them. Ids
 * pass through idText on their way in, so the rest of the class handles text even when the server
 * sends numbers. The completions are called without a check, so callers must hand over a callable
 * one. A category created locally gets its id from the reply to the add request, which has to
 * arrive before a delete can name it.
 */
#include "core/KSSynchromRemindCategoryModel.h"

#include "core/KSCurrentMember.h"
#include "core/KSNetController.h"

namespace {

const kit::Value* dataJsonOf(const kit::Value& reply) { return kit::find(reply, "dataJson"); }

}  // namespace

std::optional<std::string> KSSynchromRemindCategoryModel::idText(const kit::Value* value) {
  if (!value) return std::nullopt;
  return kit::stringValue(*value);
}

void KSSynchromRemindCategoryModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  // Both fields are assigned even when their key is missing, so nothing of an earlier dictionary
  // survives in a reused object.
  categoryId = idText(kit::find(dictionary, "id"));
  const kit::Value* name = kit::find(dictionary, "name");
  categoryName = name && name->is_string() ? std::optional(name->get<std::string>()) : std::nullopt;
}

bool KSSynchromRemindCategoryModel::isEqual(const KSSynchromRemindCategoryModel* other) const {
  if (!other || !categoryName || !other->categoryName) return false;
  if (*categoryName != *other->categoryName) return false;
  // Comparing numbers rather than texts makes "7" and "07" the same id; a category without an id
  // equals a same-named one whose id is "0".
  return kit::integerOfText(categoryId.value_or("")) == kit::integerOfText(other->categoryId.value_or(""));
}

kit::Value KSSynchromRemindCategoryModel::convertToDictionary() const {
  kit::Value d = kit::Value::object();
  if (categoryId) d["categoryId"] = *categoryId;
  if (categoryName) d["categoryName"] = *categoryName;
  return d;
}

void KSSynchromRemindCategoryModel::fetchAllRemindCategoriesFromNetWithCompletionHandler(FetchBlock completion) {
  kit::Value fields{{"accountId", KSCurrentMemberAccountId()}, {"currentPage", 1}, {"pageSize", 500}};
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::ReminderCategories, fields,
      [session = KSCurrentMemberSession(), completion = std::move(completion)](const kit::Value& reply,
                                                                               const kit::OptError& error) {
        // The ticket was taken when the request went out, so a list that arrives after the
        // member's session ended is not delivered. When both apply, the request's own error is
        // reported rather than the stale one.
        if (error || !session) {
          completion(error ? error : kit::staleReplyError(), std::nullopt);
          return;
        }
        // A successful reply whose dataJson is missing or no array gives an empty list, not an
        // error.
        CategoryList categories;
        if (const kit::Value* list = dataJsonOf(reply); list && list->is_array()) {
          for (const auto& item : *list) {
            auto category = std::make_shared<KSSynchromRemindCategoryModel>();
            category->setValuesForKeysWithDictionary(item);
            categories.push_back(std::move(category));
          }
        }
        completion(std::nullopt, categories);
      });
}

void KSSynchromRemindCategoryModel::addNewRemindCategoryToNetWithCompletionHandler(ErrorBlock completion) {
  kit::Value data{{"name", categoryName.value_or("")}, {"healthUserId", KSCurrentMemberAccountId()}};
  // The request does not keep the category alive; completion runs whether or not it still exists.
  std::weak_ptr<KSSynchromRemindCategoryModel> weak = weakAs<KSSynchromRemindCategoryModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::AddReminderCategory, kit::Value{{"dataJson", kit::jsonText(data)}},
      [weak, completion = std::move(completion)](const kit::Value& reply, const kit::OptError& error) {
        if (!error) {
          if (auto self = weak.lock()) {
            const kit::Value* data = dataJsonOf(reply);
            if (auto id = idText(data ? kit::find(*data, "recordId") : nullptr)) self->categoryId = id;
          }
        }
        completion(error);
      });
}

void KSSynchromRemindCategoryModel::deleteRemindCategoryFromNetWithCompletionHandler(ErrorBlock completion) {
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::DeleteReminderCategory, kit::Value{{"healthMyPlanCategoryId", categoryId.value_or("")}},
      [completion = std::move(completion)](const kit::Value&, const kit::OptError& error) { completion(error); });
}
