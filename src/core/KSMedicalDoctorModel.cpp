/*
 * Turns the server's doctor entries into model fields and asks the server for them through the
 * shared KSNetController. A page query builds a fresh model per entry and leaves the object it is
 * called on unchanged, while a detail fetch writes into that very object, which therefore needs
 * its doctorId first. Both answer later through a block, apart from the missing-id failure, which
 * answers before the method returns.
 */
#include "core/KSMedicalDoctorModel.h"

#include "core/KSCurrentMember.h"
#include "core/KSNetController.h"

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
  // An array given through setSpecialtyArray, or split earlier, is returned as it is; the text is
  // looked at only while there is none.
  if (!specialtyArray_ && specialtyText && !specialtyText->empty()) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t comma = specialtyText->find(',', start);
      // Empty parts are kept: "A,,B" gives "A", "" and "B", and a trailing comma adds a last empty
      // part.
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

void KSMedicalDoctorModel::queryDoctorListWithPageSize(long pageSize, long pageCount,
                                                       const std::optional<std::vector<std::string>>& specialties,
                                                       QueryDoctorListBlock finished) {
  kit::Value query = kit::Value::object();
  // Without specialties the key is left out; an empty list still sends it as empty text, and {"A",
  // "B"} goes out as "A,B".
  if (specialties) {
    std::string joined;
    for (size_t i = 0; i < specialties->size(); ++i) joined += (i ? "," : "") + (*specialties)[i];
    query["specialties"] = joined;
  }
  // Paging and filter travel as JSON text inside form fields, with pageCount as the page asked
  // for.
  kit::Value fields{
      {"orgCode", KSCurrentMemberOrgCode()},
      {"dataJson", kit::jsonText(kit::Value{{"currentPage", pageCount}, {"pageSize", pageSize}})},
      {"queryJson", kit::jsonText(query)},
  };
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::DoctorList, fields, [finished = std::move(finished)](const kit::Value& reply, const kit::OptError& error) {
        if (!finished) return;
        if (error) {
          finished(error, std::nullopt, -1);
          return;
        }
        // A successful reply without a content array gives an empty list, which callers can tell
        // from the nothing passed on failure.
        DoctorList doctors;
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        const kit::Value* content = kit::find(data, "content");
        if (content && content->is_array()) {
          for (const kit::Value& entry : *content) {
            auto doctor = std::make_shared<KSMedicalDoctorModel>();
            // An entry that isn't an object still adds a doctor, with its fields empty, so the
            // list stays as long as content.
            doctor->setValuesForKeysWithDictionary(entry.is_object() ? entry : kit::Value::object());
            doctors.push_back(std::move(doctor));
          }
        }
        finished(std::nullopt, doctors, static_cast<long>(kit::integerValue(kit::objectForKey(data, "pageNum"))));
      });
}

void KSMedicalDoctorModel::fetchDoctorDetailWithFinishedBlock(ErrorBlock finished) {
  if (!doctorId || doctorId->empty()) {
    if (finished) finished(kit::Error::make("NODATA", 45, "未知错误 - 医生"));
    return;
  }
  // Weak, so the request doesn't keep the model alive; if it is gone by the reply, nothing is
  // filled but finished still hears the outcome.
  std::weak_ptr<KSMedicalDoctorModel> weak = weakAs<KSMedicalDoctorModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::DoctorDetail, kit::Value{{"doctorId", *doctorId}},
      [weak, finished = std::move(finished)](const kit::Value& reply, const kit::OptError& error) {
        auto self = weak.lock();
        if (!error && self) {
          const kit::Value* found = kit::find(reply, "dataJson");
          // Without a dictionary under dataJson the five fields below are cleared rather than
          // kept.
          const kit::Value data = found && found->is_object() ? *found : kit::Value::object();
          self->doctorDescription = asReceived(data, "summary");
          self->imageURL = asReceived(data, "image");
          // Null becomes empty text here, whereas setValuesForKeysWithDictionary reads a null
          // jobNo as nothing.
          self->jobNumber = asText(data, "jobNo");
          self->praiseCount = asText(data, "goodCount");
          self->popularityCount = asText(data, "memberCount");
        }
        if (finished) finished(error);
      });
}
