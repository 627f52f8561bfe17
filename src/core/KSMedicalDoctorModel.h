#pragma once
// A doctor of the directory; also the member's personal doctor and the doctor
// being applied for. Fields are nothing until filled.
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSMedicalDoctorModel : public kit::Object {
 public:
  bool isAgreed = false;
  std::optional<std::string> doctorId;
  std::optional<std::string> imageURL;
  std::optional<std::string> jobNumber;
  std::optional<std::string> popularityCount;
  std::optional<std::string> praiseCount;
  std::optional<std::string> specialtyText;
  std::optional<std::string> telephone;
  std::optional<std::string> unreadAnswersCount;
  std::optional<std::string> doctorDescription;

  // Reads exactly the nine server keys; a missing key clears its field.
  // Counts and the identifier become text; "image", "specialty", "telephone"
  // and "jobNo" are taken as they come (null counts as missing); "agree" is
  // a truth value. `doctorDescription` and the specialty array are untouched.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);

  // `specialtyText` split at every ","; computed once, nothing while the text is empty.
  const std::optional<std::vector<std::string>>& specialtyArray();
  void setSpecialtyArray(std::optional<std::vector<std::string>> array) { specialtyArray_ = std::move(array); }

  // The fields under their own names; nothing-fields are left out.
  kit::Value convertToDictionary();
  std::string description() { return convertToDictionary().dump(); }

 private:
  std::optional<std::vector<std::string>> specialtyArray_;
};
