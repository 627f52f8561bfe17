#include "service/Codes.h"

#include <map>

namespace service::code {

std::vector<std::string_view> answersOf(Api api) {
  // Keep beside the operations: a refusal an operation gains goes here too.
  static const std::map<Api, std::vector<std::string_view>> own{
      {Api::SendSmsCode, {kBadPhone, kTooFrequent, kPhoneTaken}},
      {Api::Register, {kBadPhone, kPhoneTaken, kBadCode}},
      {Api::Login, {kWrongPassword, kDisabled, kTooManyWrongPasswords}},
      {Api::ChangePassword, {kWrongOldPassword, kTooManyWrongPasswords}},
      {Api::ResetPassword, {kBadPhone, kBadCode, kUnknownPhone}},
      {Api::SaveRecord, {kBadRecord}},
      {Api::RecordAdvice, {kNoAdvice}},
      {Api::RecordList, {kNoRecord}},
      {Api::DoctorDetail, {kNoDoctor}},
      {Api::PersonalDoctor, {kNoRecord}},
      {Api::ApplyPersonalDoctor, {kAlreadyApplied, kNotAccepting}},
      {Api::YearPlan, {kNoRecord}},
      {Api::WeekPlan, {kNoRecord}},
      {Api::CurrentWeekPlan, {kNoRecord}},
      {Api::ApplyingDoctor, {kNoRecord}},
      {Api::UploadAvatar, {kBadPicture}},
      {Api::Reminders, {kNoRecord}},
      {Api::ReminderCategories, {kNoRecord}},
      {Api::FamilyMembers, {kNoRecord}},
      {Api::LastPosition, {kNoRecord}},
  };
  std::vector<std::string_view> codes{kBusy, kBadRequest, kUnknownMember};
  if (auto it = own.find(api); it != own.end()) codes.insert(codes.end(), it->second.begin(), it->second.end());
  return codes;
}

}  // namespace service::code
