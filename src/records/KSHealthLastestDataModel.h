#pragma once
// Asks the server, for several item types at once, for the risk level of each
// type's newest record, and keeps one record model per type so that the
// health-check home can show a level per row. Requests made while a fetch
// runs are dropped (the home repairs its rows later).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/KSHealthDataModel.h"

class KSHealthLastestDataModel : public KSHealthDataModel {
 public:
  using ModelsArray = std::vector<std::shared_ptr<KSHealthDataModel>>;
  // The error (the last one of a fetch, if any), then every record model.
  using FinishedBlock = std::function<void(const kit::OptError& error, const ModelsArray& modelsArray)>;

  KSHealthCheckType currentType() const override { return -1; }
  std::string typeName() const override { return "unknow"; }

  // One record model per item type ever requested that has a record class,
  // newer types first; each keeps the advice of its last successful query.
  const ModelsArray& modelsArray() const { return modelsArray_; }
  // YES when no fetch runs.
  bool gate() const { return gate_; }

  // Fetches the latest level of each requested type that has a record class,
  // in parallel, and calls the block once when all have replied. A request
  // that starts no fetch calls it on a later turn of the main queue.
  void startFetchLastestHealthDataForType(const std::vector<KSHealthCheckType>& types, FinishedBlock finishedBlock);

  static std::optional<std::string> fetchClassNameForHealthCheckType(KSHealthCheckType type);
  static bool isTargetTypesArray(const std::vector<KSHealthCheckType>& types, KSHealthCheckType type);
  bool isTargetModelsArrayExistClass(std::string_view className) const;

 private:
  static std::shared_ptr<KSHealthDataModel> makeRecordOfClass(std::string_view className);
  ModelsArray modelsArray_;
  bool gate_ = true;
};
