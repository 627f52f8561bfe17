/*
 * Keeps one record model per item type, creates missing ones on request, queries the requested
 * ones in parallel and answers the caller once after the last reply. The type gives a class name,
 * which serves both to spot an existing model and to choose the one to make. gate_ is closed from
 * an accepted request until its last reply, while a counter shared by the reply blocks tells which
 * one is last.
 */
#include "records/KSHealthLastestDataModel.h"

#include <algorithm>
#include <mutex>

#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "records/KSBloodGlucoseDataModel.h"
#include "records/KSBloodOxygenDataModel.h"
#include "records/KSBloodPressureDataModel.h"
#include "records/KSTemperatureDataModel.h"
#include "records/KSWeightStatureDataModel.h"

std::optional<std::string> KSHealthLastestDataModel::fetchClassNameForHealthCheckType(KSHealthCheckType type) {
  switch (type) {
    case kKSHealthCheckTypeBloodPressure: return "KSBloodPressureDataModel";
    case kKSHealthCheckTypeTemperature: return "KSTemperatureDataModel";
    case kKSHealthCheckTypeBloodGlucose: return "KSBloodGlucoseDataModel";
    case kKSHealthCheckTypeBloodOxygen: return "KSBloodOxygenDataModel";
    case kKSHealthCheckTypeWeightStature: return "KSWeightStatureDataModel";
    default: return std::nullopt;
  }
}

// Needs a branch for each name fetchClassNameForHealthCheckType returns: the caller stores the
// result without a null check and then calls methods on it.
std::shared_ptr<KSHealthDataModel> KSHealthLastestDataModel::makeRecordOfClass(std::string_view className) {
  if (className == "KSBloodPressureDataModel") return std::make_shared<KSBloodPressureDataModel>();
  if (className == "KSTemperatureDataModel") return std::make_shared<KSTemperatureDataModel>();
  if (className == "KSBloodGlucoseDataModel") return std::make_shared<KSBloodGlucoseDataModel>();
  if (className == "KSBloodOxygenDataModel") return std::make_shared<KSBloodOxygenDataModel>();
  if (className == "KSWeightStatureDataModel") return std::make_shared<KSWeightStatureDataModel>();
  return nullptr;
}

bool KSHealthLastestDataModel::isTargetTypesArray(const std::vector<KSHealthCheckType>& types, KSHealthCheckType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool KSHealthLastestDataModel::isTargetModelsArrayExistClass(std::string_view className) const {
  return std::any_of(modelsArray_.begin(), modelsArray_.end(),
                     [&](const auto& model) { return model->isKindOfClass(className); });
}

void KSHealthLastestDataModel::startFetchLastestHealthDataForType(const std::vector<KSHealthCheckType>& types,
                                                                  FinishedBlock finishedBlock) {
  // A request dropped here returns without its block ever being called.
  if (!gate_) return;
  gate_ = false;

  // New models are gathered apart and put in front as a batch, in request order: with A held, a
  // request for B and C gives B, C, A.
  ModelsArray created;
  for (KSHealthCheckType type : types) {
    const std::optional<std::string> className = fetchClassNameForHealthCheckType(type);
    if (!className || isTargetModelsArrayExistClass(*className)) continue;
    // modelsArray_ does not change during this loop, so a type listed twice is caught only by
    // looking through the new models too.
    const bool alreadyCreated = std::any_of(created.begin(), created.end(),
                                            [&](const auto& model) { return model->isKindOfClass(*className); });
    if (!alreadyCreated) created.push_back(makeRecordOfClass(*className));
  }
  modelsArray_.insert(modelsArray_.begin(), created.begin(), created.end());

  ModelsArray fetching;
  for (const auto& model : modelsArray_) {
    if (isTargetTypesArray(types, model->currentType())) fetching.push_back(model);
  }
  if (fetching.empty()) {
    // With no query started, no reply would come to reopen the gate.
    gate_ = true;
    kit::dispatchMain([self = sharedAs<KSHealthLastestDataModel>(), finishedBlock] {
      if (finishedBlock) finishedBlock(std::nullopt, self->modelsArray_);
    });
    return;
  }

  struct Fetch {
    std::mutex lock;
    size_t replies = 0;
    kit::OptError error;
  };
  auto fetch = std::make_shared<Fetch>();
  // Fixed before the first query, so a quick reply cannot end the fetch early: with three queries,
  // the first reply makes 1, not 3. Each model must reply exactly once, or the gate stays closed.
  const size_t started = fetching.size();
  // The fetch keeps the fetcher (and so its records) until the last reply,
  // so every accepted request is answered with all records.
  auto self = sharedAs<KSHealthLastestDataModel>();
  for (const auto& model : fetching) {
    model->fetchLasetHealthDataWithFinishedBlock([self, fetch, started, finishedBlock](const kit::OptError& error) {
      KS_ASSERT_MAIN_QUEUE();
      {
        std::lock_guard guard(fetch->lock);
        ++fetch->replies;
        // A later success does not clear an earlier error, so one failure among several replies is
        // still reported.
        if (error) fetch->error = error;
        if (fetch->replies != started) return;
      }
      // Reopened before the block runs, so the block itself may start the next fetch.
      self->gate_ = true;
      if (finishedBlock) finishedBlock(fetch->error, self->modelsArray_);
    });
  }
}
