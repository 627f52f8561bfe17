#pragma once
// The service's limits, in one table: the member of Settings, its type, its
// name in the configuration file, its default and what it bounds. Settings
// holds one member per line, the configuration file may set any of them by
// name, and the README lists them as limitList() writes them.
#include <cstddef>
#include <string>

// X(member, type, name, default, meaning)
#define KS_SERVICE_LIMITS(X)                                                                                          \
  X(maxBodyBytes, size_t, "MaxBodyBytes", 8388608, "bytes of one request's body (else 413)")                          \
  X(bodyBudgetBytes, size_t, "BodyBudgetBytes", 134217728,                                                            \
    "bytes of the bodies being received on all connections together, and of what reading them takes until they are "  \
    "answered; one client address holds an eighth of the bodies")                                                     \
  X(replyBudgetBytes, size_t, "ReplyBudgetBytes", 134217728,                                                          \
    "bytes of the replies being written to all connections together")                                                 \
  X(maxFields, size_t, "MaxFields", 256, "fields of one form")                                                        \
  X(maxConnections, size_t, "MaxConnections", 10000,                                                                  \
    "connections open at once, idle ones included (within the descriptor limit); one client address holds an eighth") \
  X(maxHeadBytes, size_t, "MaxHeadBytes", 16384, "bytes of a request's line and headers (else 431)")                  \
  X(maxHeaderLines, size_t, "MaxHeaderLines", 64, "header lines of one request (else 431)")                           \
  X(maxPageBytes, size_t, "MaxPageBytes", 8388608, "bytes of the records of one history reply (at least one record)") \
  X(passwordIterations, int, "PasswordIterations", 600000, "PBKDF2-HMAC-SHA256 rounds of a new password hash")        \
  X(passwordHashers, size_t, "PasswordHashers", 4, "password hashes worked out at once")                              \
  X(passwordQueue, size_t, "PasswordQueue", 16, "password checks waiting for a hasher, in turn across members")       \
  X(wrongPasswordsPerAccountClient, int, "WrongPasswordsPerAccountClient", 3,                                         \
    "wrong passwords for an account from one address before that address's checks of it wait")                        \
  X(wrongPasswordsPerAccount, int, "WrongPasswordsPerAccount", 10,                                                    \
    "wrong passwords for an account from all addresses before every check of it waits")                               \
  X(wrongPasswordsPerDevice, int, "WrongPasswordsPerDevice", 5,                                                       \
    "wrong passwords for an account from a device signed in on before (its device cookie) before its checks wait "    \
    "like others'")                                                                                                   \
  X(wrongPasswordLongestWait, int, "WrongPasswordLongestWait", 30,                                                    \
    "seconds the next check waits at most after a wrong one or a check begun (the wait doubles from one second)")     \
  X(wrongPasswordMemory, int, "WrongPasswordMemory", 900,                                                             \
    "seconds without a wrong password after which an account's or address's wrong ones are forgotten")                \
  X(smsCodeLifetime, int, "SMSCodeLifetime", 600, "seconds an SMS code stays usable")                                 \
  X(smsResendInterval, int, "SMSResendInterval", 60, "seconds between two codes for one number and kind (else 2002)") \
  X(smsCodeAttempts, int, "SMSCodeAttempts", 5, "wrong entries of a code before it is void")                          \
  X(smsCodesPerNumberHourly, int, "SMSCodesPerNumberHourly", 5, "codes one number is sent in an hour (else 2002)")    \
  X(smsCodesPerClientMinute, int, "SMSCodesPerClientMinute", 5,                                                       \
    "codes one client address has sent in a minute (else 2002)")                                                      \
  X(maxAnswers, size_t, "MaxAnswers", 200,                                                                            \
    "answers of one questionnaire upload, and question codes it names (else 1001)")                                   \
  X(maxSubscribedTiles, size_t, "MaxSubscribedTiles", 1000, "tiles one save of the subscriptions names (else 1001)")  \
  X(maxSpecialtiesAsked, size_t, "MaxSpecialtiesAsked", 64,                                                           \
    "specialties one page of the doctor directory asks for (else 1001)")                                              \
  X(maxReminders, size_t, "MaxReminders", 500,                                                                        \
    "reminders one member keeps, the reminder list's one page (a new one past them 1001)")                            \
  X(maxReminderCategories, size_t, "MaxReminderCategories", 500,                                                      \
    "reminder categories one member keeps, the category picker's one page (a new one past them 1001)")

namespace service {

// The README's list of the limits: one line each, "- `Name` (default): meaning".
std::string limitList();

}  // namespace service
