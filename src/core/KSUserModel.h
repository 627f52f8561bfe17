#pragma once
// The member who is signed in: one shared record per run, never replaced. A
// field is nothing (an empty optional), the null value, or a value; fields
// "as text" hold texts, fields "as received" keep the reply's value.
#include <memory>
#include <optional>
#include <string>

#include "core/KSMedicalDoctorModel.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/store/database.h"

class KSUserModel : public kit::Object {
 public:
  using Field = std::optional<kit::Value>;

  static std::shared_ptr<KSUserModel> currentUser();
  // Both `accountCode` and `accountId` of the shared record are set and not empty.
  static bool isCurrentUserValid();
  static std::string tableName() { return "T_User"; }
  // The service name of the remembered password's keychain item.
  static constexpr const char* kKeychainServiceName = "kKSSTKeyLoginUserServiceName";

  Field accountId, accountCode, loginName, userName, gender, stature, avatarPath, orgCode, age, birthDate,
      familyId;
  Field identityCardNumber, loginPwd, phoneNum, email, weixinNo;
  std::shared_ptr<KSMedicalDoctorModel> personalDoctor;
  std::shared_ptr<KSMedicalDoctorModel> applyingPersonalDoctor;
  bool didFetchedUseSpecialNewsfeeds = false;

  // A field's text through the null-safe conversion (nothing and null give "").
  static std::string text(const Field& field);

  // From a login reply's dataJson: every field of the reply table, each set
  // even when its key is missing (which clears it).
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // From a T_User row (familyId is not read back).
  void setValuesForKeysWithDatabaseDictionary(const kit::Value& row);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // Replaces the table's only row with this record.
  bool insertIntoDatabase();
  // Update and delete by a condition with bound arguments; without a
  // condition, the row of this record's loginName.
  bool updateInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments = {});
  bool updateInDatabase() { return updateInDatabaseWithCondition({}); }
  bool deleteUserInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments = {});
  bool deleteUserInDatabase() { return deleteUserInDatabaseWithCondition({}); }
  // A new record from the last T_User row, or nothing.
  static std::shared_ptr<KSUserModel> lastCachedUser();
};
