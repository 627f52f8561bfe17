#pragma once
// A doctor of the directory; also the member's personal doctor and the doctor
// being applied for. Fields are nothing until filled.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSMedicalDoctorModel : public kit::Object {
 public:
  using DoctorList = std::vector<std::shared_ptr<KSMedicalDoctorModel>>;
  // The error, the page's doctors (nothing on failure) and the reply's page
  // count (-1 on failure).
  using QueryDoctorListBlock =
      std::function<void(const kit::OptError& error, const std::optional<DoctorList>& doctors, long pageCount)>;
  using ErrorBlock = std::function<void(const kit::OptError& error)>;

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

  // API 10: one page of the organisation's directory (pages count from 1),
  // filtered by the specialties when there are any.
  void queryDoctorListWithPageSize(long pageSize, long pageCount,
                                   const std::optional<std::vector<std::string>>& specialties,
                                   QueryDoctorListBlock finished);
  // API 11: fills the description, photograph, job number and both counts.
  // A doctor without id fails at once ("NODATA", 45) and nothing is sent.
  void fetchDoctorDetailWithFinishedBlock(ErrorBlock finished);

 private:
  std::optional<std::vector<std::string>> specialtyArray_;
};
