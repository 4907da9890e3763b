// The dynamic batch policy of live sync: the document's renderable objects (block references
// excepted) gathered into buckets, each bucket one renderer node holding the meshes of at most
// 100 objects, so that a change re-sends only the buckets it touched.
//
// Threads: every member runs on the user-interface thread, except `export_bucket`, the body of
// the tasks that `build_tasks` adds, which runs on a task-graph worker. While a graph built by
// `build_tasks` runs, the user-interface thread leaves the policy alone; each task touches only
// its own bucket. The policy takes no lock; the naming and filing members check that they run on the
// user-interface thread (uiThread.h).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "documentReadGate.h"
#include "nimbRendererNode.h"
#include "nimbRhRenderBuilder.h"
#include "nimbRhVisitor.h"
#include "nimbTaskflow.h"
#include "nimbUuidLess.h"
#include "rhinoSdk.h"

class ProgressCallback;

// The ids of a bucket's objects, in no order: filing an object appends its id, where keeping
// them sorted would search and shift the array at every one of a full push's objects. The node's
// meshes go out in id order (inOrder), which the bucket task works out on its worker.
class BucketObjects {
 public:
  // False when the id is there already.
  bool insert(const ON_UUID& id);
  // An id the caller knows is not there.
  void insertNew(const ON_UUID& id) { ids.push_back(id); }
  void reserve(std::size_t count) { ids.reserve(count); }
  std::size_t erase(const ON_UUID& id);
  std::size_t count(const ON_UUID& id) const;
  std::size_t size() const { return ids.size(); }
  bool empty() const { return ids.empty(); }
  void clear() { ids.clear(); }
  std::vector<ON_UUID>::const_iterator begin() const { return ids.begin(); }
  std::vector<ON_UUID>::const_iterator end() const { return ids.end(); }
  // The ids in the one order of ids (NimbUuidLess).
  std::vector<ON_UUID> inOrder() const;

 private:
  std::vector<ON_UUID> ids;
};

// One renderer node of plain objects.
struct Bucket {
  std::string name;
  std::wstring wideName;  // the renderer node's name
  BucketObjects objects;
  // Insertions and removals since the bucket was last sent; sent at the next flush when > 0.
  int changeCount = 0;
  // On the policy's list of buckets that changed since the last flush (so a flush with a few
  // changed buckets does not look at every bucket).
  bool listed = false;
};

// The visitor callback of a bucket task: keeps the mesh with its object, material and the
// visitor's transform. A plain object's transform is the identity; a custom render mesh instance
// carries its placement there, which dropping would draw at the origin.
void collectMeshRecord(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                       MaterialIdentifier material, const ON_Xform& transform);

class DynamicBatchPolicy {
 public:
  static constexpr std::size_t kMaxObjectsPerBucket = 100;

  // Nothing is owned: the engine keeps the document, builder and progress alive longer.
  DynamicBatchPolicy(NimbSession session, CRhinoDoc* doc, RhinoRenderBuilder* builder, ProgressCallback* progress);

  // The name of the bucket the object belongs in: its key's newest bucket, or a newly named one
  // when that is full. The key is the object's top group when that group exists and is neither
  // deleted nor hidden, else its layer.
  std::string bucket_name(const CRhinoObject& object);
  std::shared_ptr<Bucket> get_or_create_bucket(const std::string& name);
  // Puts the object into the named bucket, taking it out of the bucket it was in.
  void add_object(const ON_UUID& id, const std::string& name);

  // What the full push does per object, in one lookup of the key and without a name: the bucket
  // that bucket_name names for an object of that key, made when it does not exist yet.
  Bucket& bucketFor(const ON_UUID& key);
  // add_object into a bucket of this policy.
  void add_object(const ON_UUID& id, Bucket& bucket);
  // Room for this many objects in all, so that filing a whole document does not grow the index.
  void reserve(std::size_t objects);
  // Takes the object out of its bucket; an unknown id is ignored.
  void remove_object(const ON_UUID& id);
  // Constructs `graph` afresh with one task per bucket whose changeCount is above 0. The tasks read
  // the document as readers of `gate` (null: none), which lets the flush's message pumps through
  // between two of their objects.
  void build_tasks(tf::Taskflow& graph, DocumentReadGate* gate = nullptr);
  // The task body: sends the bucket's objects as one node. Worker thread. A failure is logged
  // and leaves the bucket's changeCount as it was, so the next flush sends it again.
  void export_bucket(Bucket& bucket, unsigned int docSerialNumber);

  // Read access for the engine and tests.
  std::shared_ptr<Bucket> findBucket(const std::string& name) const;
  std::shared_ptr<Bucket> bucketOf(const ON_UUID& id) const;
  // The names of a key's buckets, oldest first.
  std::vector<std::string> bucketNames(const ON_UUID& key) const;

 private:
  // The buckets of one key: their names, oldest first, and the bucket of the newest name once it
  // has been made (null: not made yet, or not looked up since the name was opened).
  struct KeyBuckets {
    std::vector<std::string> names;
    Bucket* newest = nullptr;
  };

  // bucket_name for a key's entry: the newest name, opening the next one when its bucket is full.
  const std::string& newestName(const ON_UUID& key, KeyBuckets& entry);
  Bucket* existingBucket(const std::string& name) const;
  // Takes the id out of the bucket the index says it is in.
  void takeOut(Bucket& bucket, const ON_UUID& id);
  void noteChanged(Bucket& bucket);
  void sendBucket(Bucket& bucket, unsigned int docSerialNumber);

  NimbSession session;
  CRhinoDoc* doc;
  // Only looked up, never walked in order, so hashed. The buckets are owned by namedBuckets and
  // live as long as the policy.
  UuidFlatMap<Bucket*> objectBuckets;
  // Looked up once per object the full push files: one array, like the index above.
  UuidFlatMap<KeyBuckets> keyBuckets;
  // Keyed by owned names: the name lists above grow, so views into them would not stay valid.
  std::map<std::string, std::shared_ptr<Bucket>> namedBuckets;
  // The buckets whose changeCount rose above 0 since they were last sent (each at most once).
  std::vector<Bucket*> changedBuckets;
  RhinoRenderBuilder* builder;
  ProgressCallback* progress;
};

// The key of the object's buckets: its top group when that group exists and is neither deleted
// nor hidden, else its layer (nil for a block reference). Reads the document only; the naming of a
// bucket asks it on the user-interface thread.
ON_UUID bucketKey(const CRhinoDoc& doc, const CRhinoObject& object);
