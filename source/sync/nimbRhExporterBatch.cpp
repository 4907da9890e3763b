#include "nimbRhExporterBatch.h"

#include <algorithm>
#include <cstring>

#include "failureBoundary.h"
#include "nimbLog.h"
#include "progressCallback.h"
#include "textConvert.h"
#include "uiThread.h"

namespace {

bool sameId(const ON_UUID& a, const ON_UUID& b) { return std::memcmp(&a, &b, sizeof(ON_UUID)) == 0; }

}  // namespace

bool BucketObjects::insert(const ON_UUID& id) {
  if (count(id) != 0) return false;
  ids.push_back(id);
  return true;
}

std::size_t BucketObjects::erase(const ON_UUID& id) {
  auto found = std::find_if(ids.begin(), ids.end(), [&id](const ON_UUID& other) { return sameId(other, id); });
  if (found == ids.end()) return 0;
  *found = ids.back();
  ids.pop_back();
  return 1;
}

std::size_t BucketObjects::count(const ON_UUID& id) const {
  return std::any_of(ids.begin(), ids.end(), [&id](const ON_UUID& other) { return sameId(other, id); }) ? 1 : 0;
}

std::vector<ON_UUID> BucketObjects::inOrder() const {
  std::vector<ON_UUID> ordered = ids;
  std::sort(ordered.begin(), ordered.end(), NimbUuidLess{});
  return ordered;
}

DynamicBatchPolicy::DynamicBatchPolicy(NimbSession session, CRhinoDoc* doc, RhinoRenderBuilder* builder,
                                       ProgressCallback* progress)
    : session(session), doc(doc), builder(builder), progress(progress) {}

ON_UUID bucketKey(const CRhinoDoc& doc, const CRhinoObject& object) {
  if (object.ObjectType() == ON::instance_reference) return ON_nil_uuid;
  const ON_3dmObjectAttributes& attributes = object.Attributes();
  const int group = attributes.TopGroup();
  if (group != -1) {
    const CRhinoGroup* g = doc.GroupTable()[group];
    if (g != nullptr && !g->IsDeleted() && !g->IsHidden()) return g->Id();
  }
  return doc.LayerTable()[attributes.m_layer_index].Id();
}

std::string DynamicBatchPolicy::bucket_name(const CRhinoObject& object) {
  requireUiThread(UiOperation::bucketName);
  const ON_UUID key = bucketKey(*doc, object);
  return newestName(key, keyBuckets[key]);
}

const std::string& DynamicBatchPolicy::newestName(const ON_UUID& key, KeyBuckets& entry) {
  std::vector<std::string>& names = entry.names;
  if (names.empty()) {
    names.push_back(formatUuid(key));
    entry.newest = existingBucket(names.back());
    return names.back();
  }
  // Only the newest bucket takes objects; once it holds the maximum a new one is named.
  Bucket* newest = entry.newest != nullptr ? entry.newest : existingBucket(names.back());
  if (newest != nullptr && newest->objects.size() >= kMaxObjectsPerBucket) {
    names.push_back(fmt::format("{}-{}", key, names.size()));
    newest = existingBucket(names.back());
  }
  entry.newest = newest;
  return names.back();
}

Bucket& DynamicBatchPolicy::bucketFor(const ON_UUID& key) {
  requireUiThread(UiOperation::bucketName);
  KeyBuckets& entry = keyBuckets[key];
  // The newest bucket is kept with its key, so an object of a bucket with room costs no name.
  if (entry.newest == nullptr || entry.newest->objects.size() >= kMaxObjectsPerBucket) {
    const std::string& name = newestName(key, entry);
    if (entry.newest == nullptr) entry.newest = get_or_create_bucket(name).get();
  }
  return *entry.newest;
}

Bucket* DynamicBatchPolicy::existingBucket(const std::string& name) const {
  auto found = namedBuckets.find(name);
  return found == namedBuckets.end() ? nullptr : found->second.get();
}

std::shared_ptr<Bucket> DynamicBatchPolicy::get_or_create_bucket(const std::string& name) {
  requireUiThread(UiOperation::bucketName);
  auto found = namedBuckets.find(name);
  if (found != namedBuckets.end()) return found->second;
  auto bucket = std::make_shared<Bucket>();
  // Room for a full bucket at once: the full push fills it an id at a time.
  bucket->objects.reserve(kMaxObjectsPerBucket);
  bucket->name = name;
  bucket->wideName = ansiCharsToWide(name.c_str(), static_cast<int>(name.size()));
  namedBuckets.emplace(name, bucket);
  return bucket;
}

void DynamicBatchPolicy::add_object(const ON_UUID& id, const std::string& name) {
  requireUiThread(UiOperation::bucketFiling);
  add_object(id, *get_or_create_bucket(name));
}

void DynamicBatchPolicy::add_object(const ON_UUID& id, Bucket& bucket) {
  requireUiThread(UiOperation::bucketFiling);
  // One lookup of the index: a new id is entered, a known one is taken out of its bucket first.
  auto [entry, isNew] = objectBuckets.try_emplace(id, &bucket);
  if (isNew) {
    bucket.objects.insertNew(id);
  } else {
    takeOut(**entry, id);
    *entry = &bucket;
    bucket.objects.insert(id);
  }
  ++bucket.changeCount;
  noteChanged(bucket);
}

void DynamicBatchPolicy::reserve(std::size_t objects) { objectBuckets.reserve(objects); }

void DynamicBatchPolicy::remove_object(const ON_UUID& id) {
  requireUiThread(UiOperation::bucketRemoval);
  Bucket** found = objectBuckets.find(id);
  if (found == nullptr) return;
  takeOut(**found, id);
  objectBuckets.erase(id);
}

void DynamicBatchPolicy::takeOut(Bucket& bucket, const ON_UUID& id) {
  if (bucket.objects.erase(id) > 0) {
    ++bucket.changeCount;
    noteChanged(bucket);
  } else {
    reportBrokenContract("Should not reached here.");
  }
}

void DynamicBatchPolicy::noteChanged(Bucket& bucket) {
  if (bucket.listed) return;
  bucket.listed = true;
  changedBuckets.push_back(&bucket);
}

void DynamicBatchPolicy::build_tasks(tf::Taskflow& graph, DocumentReadGate* gate) {
  requireUiThread(UiOperation::bucketTasks);
  graph = tf::Taskflow();
  const unsigned int serial = doc->RuntimeSerialNumber();
  // Buckets sent since they were listed leave the list; one whose task failed keeps its count and
  // its place, and goes out again now.
  std::erase_if(changedBuckets, [](Bucket* bucket) {
    if (bucket->changeCount > 0) return false;
    bucket->listed = false;
    return true;
  });
  // In name order, as the buckets are kept.
  std::sort(changedBuckets.begin(), changedBuckets.end(),
            [](const Bucket* a, const Bucket* b) { return a->name < b->name; });
  for (Bucket* bucket : changedBuckets) {
    graph.emplace([this, bucket, serial, gate] {
      DocumentReadGate::Reader reading(gate);
      export_bucket(*bucket, serial);
    });
  }
}

void DynamicBatchPolicy::export_bucket(Bucket& bucket, unsigned int docSerialNumber) {
  // A failing bucket must not cancel the other buckets and blocks of the flush, so nothing
  // leaves the task; the count stays and the bucket goes out again at the next flush.
  if (!runGuarded(fmt::format("Bucket {} not sent", bucket.name), [&] { sendBucket(bucket, docSerialNumber); })) return;
  progress->step(bucket.changeCount);
  bucket.changeCount = 0;
}

void collectMeshRecord(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                       MaterialIdentifier material, const ON_Xform& transform) {
  records.push_back(MeshRecord{&object, std::move(mesh), material, transform});
}

void DynamicBatchPolicy::sendBucket(Bucket& bucket, unsigned int docSerialNumber) {
  MeshRecordCollector collector(doc, collectMeshRecord);
  // Most objects have one render mesh: room for that many records saves growing the array.
  collector.records.reserve(bucket.objects.size());
  for (const ON_UUID& id : bucket.objects.inOrder()) {
    // A pump of the user-interface thread goes through between two objects: the records keep only
    // objects and their meshes, which stay alive when an edit there replaces or deletes them.
    DocumentReadGate::checkpoint();
    if (const CRhinoObject* object = CRhinoObject::FromId(docSerialNumber, id)) collector.visitor.visitObject(object);
  }
  NimbRendererNode node(session, bucket.wideName, true);
  for (MeshRecord& record : collector.records) {
    DocumentReadGate::checkpoint();
    sendMeshRecord(*builder, record, record.material.material, record.transform);
  }
}

std::shared_ptr<Bucket> DynamicBatchPolicy::findBucket(const std::string& name) const {
  auto found = namedBuckets.find(name);
  return found == namedBuckets.end() ? nullptr : found->second;
}

std::shared_ptr<Bucket> DynamicBatchPolicy::bucketOf(const ON_UUID& id) const {
  Bucket* const* found = objectBuckets.find(id);
  return found == nullptr ? nullptr : findBucket((*found)->name);
}

std::vector<std::string> DynamicBatchPolicy::bucketNames(const ON_UUID& key) const {
  const KeyBuckets* found = keyBuckets.find(key);
  return found == nullptr ? std::vector<std::string>{} : found->names;
}
