#include "nimbExportContent.h"

#include <algorithm>
#include <utility>

namespace nimbstate {

void ExportContent::addNode(Record node) {
  std::lock_guard lock(mutex_);
  removeLocked(node.name);
  node.source.clear();
  byName_[node.name] = records_.size();
  records_.push_back(std::move(node));
  ++held_;
}

bool ExportContent::addDuplicate(const std::string& name, const std::string& source, std::vector<float> matrix,
                                 bool flag) {
  std::lock_guard lock(mutex_);
  auto found = byName_.find(source);
  // A record without a source is a node: a node named by the empty text cannot be a source.
  if (found == byName_.end() || source.empty()) return false;
  // Duplicates always name a node, so that a file never holds a chain to follow.
  const std::string origin = records_[found->second]->source.empty() ? source : records_[found->second]->source;
  // A duplicate that would replace its own source would be left without meshes to show.
  if (name == origin) return false;
  removeLocked(name);
  Record duplicate;
  duplicate.name = name;
  duplicate.matrix = std::move(matrix);
  duplicate.flag = flag;
  duplicate.source = origin;
  duplicatesOf_[origin].push_back(records_.size());
  byName_[name] = records_.size();
  records_.push_back(std::move(duplicate));
  ++held_;
  return true;
}

void ExportContent::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  removeLocked(name);
}

void ExportContent::removeLocked(const std::string& name) {
  auto found = byName_.find(name);
  if (found == byName_.end()) return;
  const std::size_t slot = found->second;
  byName_.erase(found);
  Record gone = std::move(*records_[slot]);
  records_[slot].reset();
  --held_;
  if (!gone.source.empty()) {
    auto& siblings = duplicatesOf_[gone.source];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), slot), siblings.end());
    if (siblings.empty()) duplicatesOf_.erase(gone.source);
    return;
  }
  auto dependants = duplicatesOf_.find(name);
  if (dependants == duplicatesOf_.end()) return;
  std::vector<std::size_t> slots = std::move(dependants->second);
  duplicatesOf_.erase(dependants);
  // Slots were added in the order the duplicates were made: the first one made takes the meshes.
  Record& heir = *records_[slots.front()];
  heir.meshes = std::move(gone.meshes);
  heir.source.clear();
  if (slots.size() == 1) return;
  for (std::size_t k = 1; k < slots.size(); ++k) records_[slots[k]]->source = heir.name;
  duplicatesOf_[heir.name].assign(slots.begin() + 1, slots.end());
}

void ExportContent::forEach(const std::function<void(const Record&)>& fn) const {
  std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (record) fn(*record);
  }
}

std::size_t ExportContent::size() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace nimbstate
