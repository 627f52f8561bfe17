#pragma once
// The push-notification client as the application sees it: tags and an
// alias bound to this device. There is no push service behind it; it keeps
// what it was told (the bound tags and alias, and every request in order)
// and reports each request's outcome to the given callback on a later turn
// of the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/object.h"

namespace kit {

class PushClient : public Object {
 public:
  using Tags = std::optional<std::set<std::string>>;
  // Result code (0: success), then the tags and the alias of the request.
  using TagsAliasCallback =
      std::function<void(int resultCode, const Tags& tags, const std::optional<std::string>& alias)>;

  struct Request {
    Tags tags;
    std::optional<std::string> alias;
  };

  static std::shared_ptr<PushClient> shared();

  // Tags or alias given as nothing are left as they are; an empty alias (or
  // an empty set of tags) clears them.
  void setTagsAlias(Tags tags, std::optional<std::string> alias, TagsAliasCallback callback);

  // What is bound now: nothing when never set or cleared.
  const std::optional<std::string>& alias() const { return alias_; }
  const Tags& tags() const { return tags_; }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  std::optional<std::string> alias_;
  Tags tags_;
  std::vector<Request> requests_;
};

}  // namespace kit
