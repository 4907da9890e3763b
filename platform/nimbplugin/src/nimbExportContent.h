// What an export session holds for its mesh file: the nodes it closed and the duplicates it made,
// by name, in the order they were made. Thread-safe: the session's calls may come from several
// threads, and a save reads it while other sessions go on.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nimbPluginRecorder.h"

namespace nimbstate {

class ExportContent {
 public:
  // A node (source empty) or a duplicate (source set, no meshes of its own).
  using Record = nimbrecorder::NodeRecord;

  // A record whose name the session already holds replaces it (see remove()).
  void addNode(Record node);
  // False, and nothing kept, when the source is neither a node nor a duplicate of this session (or
  // is named by the empty text). A duplicate of a duplicate shows the same meshes, so it names that
  // duplicate's source.
  bool addDuplicate(const std::string& name, const std::string& source, std::vector<float> matrix, bool flag);
  // Drops the record of that name. Duplicates made of a dropped node keep showing its meshes: the
  // first of them takes them over as a node of its own and the others name it as their source.
  void remove(const std::string& name);
  // Calls fn for every record held, in order, while no other thread changes the content.
  void forEach(const std::function<void(const Record&)>& fn) const;
  std::size_t size() const;

 private:
  void removeLocked(const std::string& name);
  mutable std::mutex mutex_;
  std::vector<std::optional<Record>> records_;  // an emptied slot was removed or replaced
  std::unordered_map<std::string, std::size_t> byName_;
  std::unordered_map<std::string, std::vector<std::size_t>> duplicatesOf_;  // source name -> slots
  std::size_t held_ = 0;
};

}  // namespace nimbstate
