/*
 * Numbers the health item types as plain integers, 0 to 11 without gaps, so a type can be stored,
 * passed and compared like any other `int64_t`.
 */
#pragma once
// The health item type shared by menus, data-input settings, notifications
// and records.
#include <cstdint>

using KSHealthCheckType = int64_t;

// Zero is a real type and also the initial `currentType_` of `KSHealthDataModel`, so a base model
// whose type was not set answers this one.
inline constexpr KSHealthCheckType kKSHealthCheckTypeBloodPressure = 0;
inline constexpr KSHealthCheckType kKSHealthCheckTypeECG = 1;
inline constexpr KSHealthCheckType kKSHealthCheckTypeTemperature = 2;
inline constexpr KSHealthCheckType kKSHealthCheckTypeBloodLipid = 3;
inline constexpr KSHealthCheckType kKSHealthCheckTypeHearing = 4;
inline constexpr KSHealthCheckType kKSHealthCheckTypeVision = 5;
inline constexpr KSHealthCheckType kKSHealthCheckTypeBloodGlucose = 6;
inline constexpr KSHealthCheckType kKSHealthCheckTypeBloodOxygen = 7;
inline constexpr KSHealthCheckType kKSHealthCheckTypeBustWaistHips = 8;
inline constexpr KSHealthCheckType kKSHealthCheckTypeWeightStature = 9;
inline constexpr KSHealthCheckType kKSHealthCheckTypeStepCounter = 10;
inline constexpr KSHealthCheckType kKSHealthCheckTypeMultiFunction = 11;
