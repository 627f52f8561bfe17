#pragma once
// The service's operations, one name each: the value is the API number, the
// index of the operation's entry (path and error messages) in the bundle's
// resources/NetConnectionAPI_Map.plist. The client's models post by these
// names, the service registers its operations under them and the tests
// address them by them, so one search for a name finds every use of an API.

enum class Api : int {
  SendSmsCode = 0,            // user/sms/code
  Register = 1,               // user/register
  Login = 2,                  // user/login
  ChangePassword = 3,         // user/password/change
  ResetPassword = 4,          // user/password/reset
  NewestVersion = 5,          // app/version/newest
  Reserved = 6,               // app/reserved: neither sent nor served
  SaveRecord = 7,             // health/record/save
  RecordAdvice = 8,           // health/record/advice
  RecordList = 9,             // health/record/list
  DoctorList = 10,            // doctor/list
  DoctorDetail = 11,          // doctor/detail
  PersonalDoctor = 12,        // doctor/personal
  ApplyPersonalDoctor = 13,   // doctor/personal/apply
  KnowledgeTiles = 14,        // the health-knowledge tiles
  TileArticles = 15,          // the articles of one tile
  DoctorMessages = 16,        // the messages of each doctor
  NewestReport = 17,          // the newest health-management report
  MethodDays = 18,            // the days with intervention methods
  MethodGroups = 19,          // the intervention methods of one day
  MarkMethodDone = 20,        // an intervention method done
  QuestionnaireAnswers = 21,  // a questionnaire's answers kept
  UploadQuestionnaireAnswers = 22,
  Feedback = 23,                 // app/feedback
  Conversation = 24,             // the messages with one doctor
  SendMessage = 25,              // a message to a doctor
  KnowledgeSearch = 26,          // articles found by a search text
  Unassigned = 27,               // neither sent nor served
  DoctorSpecialties = 28,        // doctor/specialties
  EffectList = 29,               // the effect evaluations
  EffectDetail = 30,             // one effect evaluation
  SaveSubscriptions = 31,        // the tiles a member subscribes to
  PlanList = 32,                 // the intervention plans
  YearPlan = 33,                 // one year's plan
  WeekPlan = 34,                 // one week's plan
  CurrentWeekPlan = 35,          // the plan of a given week
  ApplyingDoctor = 36,           // doctor/personal/applying
  CancelDoctorApplication = 37,  // doctor/personal/apply/cancel
  UpdateMemberInfo = 38,         // user/info/update
  UploadAvatar = 39,             // user/avatar/upload
  Reminders = 40,                // the member's reminders
  ReminderDetail = 41,
  SaveReminder = 42,
  DeleteReminder = 43,
  DeleteReminderCategory = 44,
  AddReminderCategory = 45,
  ReminderCategories = 46,
  ErrorReport = 47,     // app/error/report: its failures leave no report
  FamilyMembers = 48,   // the members whose position is shared
  UploadPosition = 49,  // the device's own position
  LastPosition = 50,    // a family member's last position
};

// Entries of the map, one per API number from 0 without gaps: a new API
// takes the number after the last and becomes the last here.
inline constexpr int kApiCount = static_cast<int>(Api::LastPosition) + 1;

constexpr int apiNumber(Api api) { return static_cast<int>(api); }
