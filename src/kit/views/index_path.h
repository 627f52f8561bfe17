#pragma once
// Index paths of lists (section and row, or item), and the pool of reusable
// views kept by reuse identifier that tables and collection views share.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kit {

struct IndexPath {
  long section = 0;
  long row = 0;  // the item of a collection view

  static IndexPath indexPathForRow(long row, long section) { return {section, row}; }
  static IndexPath indexPathForItem(long item, long section) { return {section, item}; }
  long item() const { return row; }
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const IndexPath& p) {
  return os << '[' << p.section << ", " << p.row << ']';
}

// Selected paths after rows were inserted at `inserted` (they move down).
inline std::set<IndexPath> pathsAfterInsertion(const std::set<IndexPath>& paths, std::vector<IndexPath> inserted) {
  std::sort(inserted.begin(), inserted.end());
  std::set<IndexPath> out;
  for (auto p : paths) {
    for (auto& q : inserted)
      if (q.section == p.section && q.row <= p.row) ++p.row;
    out.insert(p);
  }
  return out;
}

// Selected paths after the rows at `deleted` went (gone ones are dropped).
inline std::set<IndexPath> pathsAfterDeletion(const std::set<IndexPath>& paths, const std::set<IndexPath>& deleted) {
  std::set<IndexPath> out;
  for (auto p : paths) {
    if (deleted.count(p)) continue;
    long shift = 0;
    for (auto& q : deleted)
      if (q.section == p.section && q.row < p.row) ++shift;
    p.row -= shift;
    out.insert(p);
  }
  return out;
}

// Views set aside by identifier, and the makers registered for identifiers.
template <class V>
class ReusePool {
 public:
  using Maker = std::function<std::shared_ptr<V>(const std::string& identifier)>;

  void registerMaker(const std::string& identifier, Maker maker) {
    if (maker) makers_[identifier] = std::move(maker);
    else makers_.erase(identifier);
  }
  bool hasMaker(const std::string& identifier) const { return makers_.count(identifier) > 0; }
  void enqueue(const std::string& identifier, std::shared_ptr<V> view) {
    if (!identifier.empty() && view) pool_[identifier].push_back(std::move(view));
  }
  // A set-aside view of the identifier, else nullptr.
  std::shared_ptr<V> dequeue(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto v = std::move(it->second.back());
    it->second.pop_back();
    return v;
  }
  // A set-aside view, else one made by the registered maker, else nullptr.
  std::shared_ptr<V> dequeueOrMake(const std::string& identifier) {
    if (auto v = dequeue(identifier)) return v;
    auto it = makers_.find(identifier);
    return it == makers_.end() ? nullptr : it->second(identifier);
  }
  size_t pooledCount(const std::string& identifier) const {
    auto it = pool_.find(identifier);
    return it == pool_.end() ? 0 : it->second.size();
  }

 private:
  std::map<std::string, std::vector<std::shared_ptr<V>>> pool_;
  std::map<std::string, Maker> makers_;
};

}  // namespace kit
