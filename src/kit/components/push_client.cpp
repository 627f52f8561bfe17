#include "kit/components/push_client.h"

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

namespace kit {

std::shared_ptr<PushClient> PushClient::shared() { return SharedInstance<PushClient>::get(); }

void PushClient::setTagsAlias(Tags tags, std::optional<std::string> alias, TagsAliasCallback callback) {
  requests_.push_back({tags, alias});
  if (tags) tags_ = tags->empty() ? Tags() : tags;
  if (alias) alias_ = alias->empty() ? std::optional<std::string>() : alias;
  if (!callback) return;
  dispatchMain([callback = std::move(callback), tags = std::move(tags), alias = std::move(alias)] {
    callback(0, tags, alias);
  });
}

}  // namespace kit
