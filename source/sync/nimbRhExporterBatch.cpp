#include "nimbRhExporterBatch.h"

#include "failureBoundary.h"
#include "nimbLog.h"
#include "progressCallback.h"
#include "textConvert.h"

DynamicBatchPolicy::DynamicBatchPolicy(NimbSession session, CRhinoDoc* doc, RhinoRenderBuilder* builder,
                                       ProgressCallback* progress)
    : session(session), doc(doc), builder(builder), progress(progress) {}

ON_UUID DynamicBatchPolicy::bucketKey(const CRhinoObject& object) const {
  if (object.ObjectType() == ON::instance_reference) return ON_nil_uuid;
  const ON_3dmObjectAttributes& attributes = object.Attributes();
  const int group = attributes.TopGroup();
  if (group != -1) {
    const CRhinoGroup* g = doc->GroupTable()[group];
    if (g != nullptr && !g->IsDeleted() && !g->IsHidden()) return g->Id();
  }
  return doc->LayerTable()[attributes.m_layer_index].Id();
}

std::string DynamicBatchPolicy::bucket_name(const CRhinoObject& object) {
  const ON_UUID key = bucketKey(object);
  auto [entry, isNew] = keyBucketNames.try_emplace(key);
  std::vector<std::string>& names = entry->second;
  if (isNew || names.empty()) {
    names.push_back(formatUuid(key));
    return names.back();
  }
  // Only the newest bucket takes objects; once it holds the maximum a new one is named.
  auto newest = namedBuckets.find(names.back());
  if (newest != namedBuckets.end() && newest->second->objects.size() >= kMaxObjectsPerBucket) {
    names.push_back(fmt::format("{}-{}", key, names.size()));
  }
  return names.back();
}

std::shared_ptr<Bucket> DynamicBatchPolicy::get_or_create_bucket(const std::string& name) {
  auto found = namedBuckets.find(name);
  if (found != namedBuckets.end()) return found->second;
  auto bucket = std::make_shared<Bucket>();
  bucket->name = name;
  bucket->wideName = ansiCharsToWide(name.c_str(), static_cast<int>(name.size()));
  namedBuckets.emplace(name, bucket);
  return bucket;
}

void DynamicBatchPolicy::add_object(const ON_UUID& id, const std::string& name) {
  remove_object(id);
  std::shared_ptr<Bucket> bucket = get_or_create_bucket(name);
  bucket->objects.insert(id);
  ++bucket->changeCount;
  objectBuckets[id] = std::move(bucket);
}

void DynamicBatchPolicy::remove_object(const ON_UUID& id) {
  auto found = objectBuckets.find(id);
  if (found == objectBuckets.end()) return;
  Bucket& bucket = *found->second;
  if (bucket.objects.erase(id) > 0) {
    ++bucket.changeCount;
  } else {
    reportBrokenContract("Should not reached here.");
  }
  objectBuckets.erase(found);
}

void DynamicBatchPolicy::build_tasks(tf::Taskflow& graph) {
  graph = tf::Taskflow();
  const unsigned int serial = doc->RuntimeSerialNumber();
  for (auto& [name, bucket] : namedBuckets) {
    if (bucket->changeCount <= 0) continue;
    // An init-capture rather than the binding itself: clang 14 (the fuzz build) cannot capture bindings.
    graph.emplace([this, bucket = bucket, serial] { export_bucket(*bucket, serial); });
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
  for (const ON_UUID& id : bucket.objects) {
    if (const CRhinoObject* object = CRhinoObject::FromId(docSerialNumber, id)) collector.visitor.visitObject(object);
  }
  NimbRendererNode node(session, bucket.wideName, true);
  for (MeshRecord& record : collector.records) {
    sendMeshRecord(*builder, record, record.material.material, record.transform);
  }
}

std::shared_ptr<Bucket> DynamicBatchPolicy::findBucket(const std::string& name) const {
  auto found = namedBuckets.find(name);
  return found == namedBuckets.end() ? nullptr : found->second;
}

std::shared_ptr<Bucket> DynamicBatchPolicy::bucketOf(const ON_UUID& id) const {
  auto found = objectBuckets.find(id);
  return found == objectBuckets.end() ? nullptr : found->second;
}

std::vector<std::string> DynamicBatchPolicy::bucketNames(const ON_UUID& key) const {
  auto found = keyBucketNames.find(key);
  return found == keyBucketNames.end() ? std::vector<std::string>{} : found->second;
}
