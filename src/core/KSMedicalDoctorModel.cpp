#include "core/KSMedicalDoctorModel.h"

namespace {

// Number → decimal text, text as is, null → "", missing → nothing.
std::optional<std::string> asText(const kit::Value& dict, const char* key) {
  const kit::Value* v = kit::find(dict, key);
  if (!v) return std::nullopt;
  return kit::stringValue(*v);
}

// As it comes; null counts as missing.
std::optional<std::string> asReceived(const kit::Value& dict, const char* key) {
  const kit::Value* v = kit::find(dict, key);
  if (!v || v->is_null()) return std::nullopt;
  return kit::stringValue(*v);
}

}  // namespace

void KSMedicalDoctorModel::setValuesForKeysWithDictionary(const kit::Value& d) {
  const kit::Value* agree = kit::find(d, "agree");
  isAgreed = agree && kit::boolValue(*agree);
  doctorId = asText(d, "doctorId");
  imageURL = asReceived(d, "image");
  jobNumber = asReceived(d, "jobNo");
  popularityCount = asText(d, "memberCount");
  praiseCount = asText(d, "goodCount");
  specialtyText = asReceived(d, "specialty");
  telephone = asReceived(d, "telephone");
  unreadAnswersCount = asText(d, "answerCount");
}

const std::optional<std::vector<std::string>>& KSMedicalDoctorModel::specialtyArray() {
  if (!specialtyArray_ && specialtyText && !specialtyText->empty()) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t comma = specialtyText->find(',', start);
      parts.push_back(specialtyText->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    specialtyArray_ = std::move(parts);
  }
  return specialtyArray_;
}

kit::Value KSMedicalDoctorModel::convertToDictionary() {
  kit::Value d = kit::Value::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) d[key] = *v;
  };
  put("doctorId", doctorId);
  put("imageURL", imageURL);
  put("jobNumber", jobNumber);
  put("popularityCount", popularityCount);
  put("praiseCount", praiseCount);
  put("specialtyText", specialtyText);
  if (const auto& a = specialtyArray()) d["specialtyArray"] = *a;
  put("telephone", telephone);
  put("unreadAnswersCount", unreadAnswersCount);
  return d;
}
