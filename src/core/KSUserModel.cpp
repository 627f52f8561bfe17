/*
 * Converts the shared member record between three forms: the login reply, the fields in memory and
 * a T_User row. A sign-in fills the fields from the reply, convertToDictionary turns them into a
 * row, and lastCachedUser reads such a row into a separate record. The reply and the table use
 * different key names, so each direction has its own mapping, and a new field has to be added to
 * each one that should carry it.
 */
#include "core/KSUserModel.h"

#include "core/KSCurrentMember.h"
#include "core/KSDBManager.h"
#include "kit/foundation/shared.h"
#include "ui/base/NSString+Addition.h"

namespace {

using Field = KSUserModel::Field;

// Stores the value as text whatever its type in the source. A missing key gives an empty optional,
// while a key that holds null gives an empty text.
Field textField(const kit::Value& d, const char* key) {
  const kit::Value* v = kit::find(d, key);
  if (!v) return std::nullopt;
  return kit::Value(kit::stringValue(*v));
}

// Keeps the value unconverted, so a key that holds null gives a field holding null, not an empty
// optional.
Field receivedField(const kit::Value& d, const char* key) {
  const kit::Value* v = kit::find(d, key);
  if (!v) return std::nullopt;
  return *v;
}

bool emptyField(const Field& f) { return !f || NSStringAddition::isNullOrNilOrEmpty(*f); }

}  // namespace

std::shared_ptr<KSUserModel> KSUserModel::currentUser() { return kit::SharedInstance<KSUserModel>::get(); }

bool KSUserModel::isCurrentUserValid() {
  auto user = currentUser();
  return !emptyField(user->accountCode) && !emptyField(user->accountId);
}

std::string KSUserModel::text(const Field& field) { return field ? kit::stringValue(*field) : std::string(); }

std::string KSCurrentMemberAccountId() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }

std::string KSCurrentMemberOrgCode() { return KSUserModel::text(KSUserModel::currentUser()->orgCode); }

kit::Generation::Ticket KSCurrentMemberSession() { return KSUserModel::currentSession(); }

std::string KSUserModel::genderText(const Field& gender) {
  const std::string code = text(gender);
  if (code == "1") return "男";
  if (code == "2") return "女";
  return code;
}

// Several keys differ from the field names: accountNo fills accountCode, sex fills gender, height
// fills stature and image fills avatarPath. Fields outside this table, such as loginName and
// email, keep their values.
void KSUserModel::setValuesForKeysWithDictionary(const kit::Value& d) {
  accountId = textField(d, "accountId");
  accountCode = receivedField(d, "accountNo");
  userName = receivedField(d, "username");
  gender = receivedField(d, "sex");
  stature = textField(d, "height");
  avatarPath = receivedField(d, "image");
  orgCode = receivedField(d, "orgCode");
  age = textField(d, "age");
  birthDate = textField(d, "birthday");
  familyId = textField(d, "familyId");
}

void KSUserModel::setValuesForKeysWithDatabaseDictionary(const kit::Value& row) {
  accountId = textField(row, "accountId");
  stature = textField(row, "stature");
  gender = receivedField(row, "gender");
  userName = receivedField(row, "userName");
  avatarPath = receivedField(row, "avatarPath");
  accountCode = receivedField(row, "accountCode");
  loginName = receivedField(row, "loginName");
}

kit::Value KSUserModel::convertToDictionary() const {
  kit::Value d = kit::Value::object();
  // accountId and loginName are written even when unset, as an empty text; the fields passed to
  // `put` are left out when unset. orgCode, age and birthDate are not written, so a record read
  // back from a row lacks them.
  d["accountId"] = text(accountId);
  d["loginName"] = text(loginName);
  auto put = [&](const char* key, const Field& f) {
    if (f) d[key] = *f;
  };
  put("stature", stature);
  put("userName", userName);
  put("gender", gender);
  put("avatarPath", avatarPath);
  put("accountCode", accountCode);
  put("familyId", familyId);
  return d;
}

bool KSUserModel::insertIntoDatabase() {
  auto db = KSDBManager::sharedInstance();
  // Without a condition this empties the whole table, whichever member the row belongs to. If it
  // fails, nothing is inserted, so no second row appears beside the old one.
  if (!db->deleteInTable(tableName())) return false;
  return db->insertIntoTable(tableName(), convertToDictionary());
}

bool KSUserModel::updateInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments) {
  // An empty condition selects the loginName clause, and `arguments` is then ignored. An unset
  // loginName is compared as an empty text, which is also what convertToDictionary writes for it.
  if (NSStringAddition::isNullOrNilOrEmpty(condition))
    return KSDBManager::sharedInstance()->updateForTable(tableName(), convertToDictionary(), "where loginName = ?",
                                                         {text(loginName)});
  return KSDBManager::sharedInstance()->updateForTable(tableName(), convertToDictionary(), condition, arguments);
}

bool KSUserModel::deleteUserInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments) {
  if (NSStringAddition::isNullOrNilOrEmpty(condition))
    return KSDBManager::sharedInstance()->deleteInTable(tableName(), "where loginName = ?", {text(loginName)});
  return KSDBManager::sharedInstance()->deleteInTable(tableName(), condition, arguments);
}

std::shared_ptr<KSUserModel> KSUserModel::lastCachedUser() {
  auto rows = KSDBManager::sharedInstance()->queryTable(tableName());
  if (rows.empty()) return nullptr;
  // A separate object is filled, so reading the cache neither signs anyone in nor touches the
  // shared record.
  auto user = std::make_shared<KSUserModel>();
  user->setValuesForKeysWithDatabaseDictionary(rows.back());
  return user;
}
