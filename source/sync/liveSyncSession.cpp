#include "liveSyncSession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "blockInstanceManager.h"
#include "changeSet.h"
#include "liveSyncFlush.h"
#include "nimbLog.h"
#include "plugInIdentity.h"
#include "nimbRhEventWatcher.h"
#include "nimbRhExporterBatch.h"
#include "nimbRhRenderBuilder.h"
#include "nimbRhTimerUtil.h"
#include "nimbRhVisitor.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "perfTrace.h"
#include "rhinoSdk.h"
#include "syncReentryGuard.h"
#include "uiWait.h"

namespace {

constexpr const wchar_t* kExportingMesh = L"Exporting mesh.";

}  // namespace

LiveSyncSession::LiveSyncSession(NimbRhEventWatcher* watcher, NimbSession session, CRhinoDoc* doc,
                                 IdleSyncController* controller, std::size_t workers)
    : doc(doc), watcher(watcher), controller(controller), session(session) {
  idleHandler = std::make_unique<NimbRhIdleHandler>(ON_UuidFromString(kPlugInIdText));
  idleHandler->setController(controller);
  idleHandler->Register();

  builder = std::make_unique<RhinoRenderBuilder>(doc, session);
  builder->textureMappingCallback = [this](Nimb::Stats::TextureMapping mapping) {
    std::lock_guard lock(statsMutex);
    textureMappings.insert(mapping);
  };
  builder->mappingChannelCallback = [this] { severalMappingChannels.exchange(true); };
  progress = makeRhinoProgressCallback(doc);
  batchPolicy = std::make_unique<DynamicBatchPolicy>(session, doc, builder.get(), progress.get());
  blockManager = std::make_unique<BlockInstanceManager>(builder.get(), progress.get(), doc, session);
  blockManager->setObjectLimit(blockObjectLimit());
  executor = std::make_unique<tf::Executor>(workers == 0 ? 1 : workers);
}

LiveSyncSession::~LiveSyncSession() {
  // The watcher and the idle sender outlive or precede this engine: neither may keep pointing
  // into it.
  if (watcher != nullptr && changeSet != nullptr && watcher->changeSet() == changeSet.get()) {
    watcher->setChangeSet(nullptr);
  }
  if (idleHandler) {
    idleHandler->setSession(nullptr);
    idleHandler->Enable(false);
  }
  changeSet.reset();
  executor.reset();
}

void LiveSyncSession::setTracking(bool on) {
  if (on) {
    auto fresh = std::make_unique<ChangeSet>();
    if (watcher != nullptr) watcher->setChangeSet(fresh.get());
    changeSet = std::move(fresh);
    idleHandler->setSession(this);
    idleHandler->Enable(true);
  } else {
    if (watcher != nullptr) watcher->setChangeSet(nullptr);
    if (idleHandler) {
      idleHandler->setSession(nullptr);
      idleHandler->Enable(false);
    }
    changeSet.reset();
  }
  tracking = on;
}

void LiveSyncSession::setLiveSync(bool on) {
  if (on) {
    idleHandler->setSession(this);
    idleHandler->Enable(true);
  } else if (idleHandler) {
    idleHandler->setSession(nullptr);
    idleHandler->Enable(false);
  }
}

bool LiveSyncSession::isLiveSyncOn() const {
  return idleHandler != nullptr && idleHandler->IsRegistered() && idleHandler->IsEnabled();
}

bool LiveSyncSession::hasPendingChanges() const {
  return changeSet != nullptr && (changeSet->hasChangedObjects() || changeSet->hasChangedMaterials());
}

bool LiveSyncSession::isBusy() const { return SyncReentryGuard::active(); }

float LiveSyncSession::unitScale() const { return doc != nullptr ? liveSyncUnitScale(doc->ModelUnits()) : 100.0f; }

std::set<Nimb::Stats::TextureMapping> LiveSyncSession::textureMappingsSeen() const {
  std::lock_guard lock(statsMutex);
  return textureMappings;
}

void LiveSyncSession::exportAll() {
  if (SyncReentryGuard::active()) {
    NIMB_LOG_WARN("A full push was asked for while another push or wait runs; it is not started");
    return;
  }
  // The meters pump the loop from the first step on: nothing may start a push inside this one.
  SyncReentryGuard guard;
  PerfTrace trace("EXPORT_ALL");
  exportAllMaterials();

  const std::size_t shown =
      registerDocumentObjects(*doc, documentObjects(*doc), *batchPolicy, *blockManager, *executor, *progress);
  ProgressMeterScope meter(*progress, shown, kExportingMesh);
  flush();
}

std::vector<CRhinoObject*> documentObjects(CRhinoDoc& doc) {
  std::vector<CRhinoObject*> objects;
  objects.reserve(static_cast<std::size_t>(std::max(0, doc.ObjectCount())));
  CRhinoObjectIterator it(doc,
                          CRhinoObjectIterator::normal_or_locked_objects | CRhinoObjectIterator::hidden_objects,
                          CRhinoObjectIterator::active_and_reference_objects);
  for (CRhinoObject* object = it.First(); object != nullptr; object = it.Next()) objects.push_back(object);
  return objects;
}

std::vector<CRhinoObject*> syncedObjects(CRhinoDoc& doc) {
  // Start sends what an edit of the object would keep: the objects that meet isVisibleForSync. The
  // iterator's own idea of hidden objects differs from it for objects in no space and, in Rhino 7,
  // which cannot ask a layer's model visibility, for layers hidden only in the model.
  std::vector<CRhinoObject*> objects = documentObjects(doc);
  std::erase_if(objects, [](const CRhinoObject* object) { return !isVisibleForSync(*object); });
  return objects;
}

namespace {

// What filing needs of one object: whether live sync shows it and it has render content, and then
// whether it is a block reference or else which key its buckets have. Worked out from reads of the
// document alone, so that the full push can survey its objects on the workers and file them in
// document order.
struct ObjectSurvey {
  ON_UUID id = ON_nil_uuid;
  ON_UUID key = ON_nil_uuid;  // a plain object's
  // A block reference's definition and node; a reference without a definition goes nowhere.
  const CRhinoInstanceDefinition* definition = nullptr;
  std::shared_ptr<BlockRefNode> node;
};

// The surveys of a run of objects, in document order: of the objects shown (counted), those filed.
// `state` is written by the task that surveys the slice and read by the filing thread, both under
// the survey's mutex.
struct SurveySlice {
  enum class State { pending, complete, failed };
  std::vector<ObjectSurvey> filed;
  std::size_t shown = 0;
  State state = State::pending;
};

// Answers whether the object is filed: shown, with render content, and (a reference) with a
// definition to draw with.
bool surveyObject(const CRhinoDoc& doc, const CRhinoObject& object, ObjectSurvey& survey) {
  if (!hasRenderContent(object, doc)) return false;
  if (object.ObjectType() == ON::instance_reference) {
    // A reference that is no CRhinoInstanceObject, or has no definition, has nothing to draw with.
    const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(&object);
    survey.definition = reference != nullptr ? reference->InstanceDefinition() : nullptr;
    if (survey.definition == nullptr) return false;
    survey.node = makeBlockRefNode(*reference);
    return true;
  }
  survey.id = object.Id();
  survey.key = bucketKey(doc, object);
  return true;
}

void surveyRange(const CRhinoDoc& doc, const std::vector<CRhinoObject*>& objects, std::size_t first, std::size_t last,
                 SurveySlice& slice) {
  slice.filed.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const CRhinoObject& object = *objects[i];
    if (!isVisibleForSync(object)) continue;
    ++slice.shown;
    ObjectSurvey survey;
    if (surveyObject(doc, object, survey)) slice.filed.push_back(std::move(survey));
  }
}

// Files a slice's objects in document order, which numbers each key's buckets.
void fileSlice(SurveySlice& slice, DynamicBatchPolicy& batchPolicy, BlockInstanceManager& blockManager) {
  for (ObjectSurvey& survey : slice.filed) {
    if (survey.node != nullptr) {
      blockManager.addInstance(*survey.definition, std::move(survey.node));
    } else {
      batchPolicy.add_object(survey.id, batchPolicy.bucketFor(survey.key));
    }
  }
  slice.filed = {};
}

// Objects a survey task takes at a time: enough to outweigh the cost of a task, few enough that
// the workers share a document of a few thousand objects and the filing follows them closely.
constexpr std::size_t kSurveyChunk = 256;

}  // namespace

std::size_t registerDocumentObjects(CRhinoDoc& doc, const std::vector<CRhinoObject*>& objects,
                                    DynamicBatchPolicy& batchPolicy, BlockInstanceManager& blockManager) {
  SurveySlice slice;
  surveyRange(doc, objects, 0, objects.size(), slice);
  batchPolicy.reserve(slice.filed.size());
  fileSlice(slice, batchPolicy, blockManager);
  return slice.shown;
}

std::size_t registerDocumentObjects(CRhinoDoc& doc, const std::vector<CRhinoObject*>& objects,
                                    DynamicBatchPolicy& batchPolicy, BlockInstanceManager& blockManager,
                                    tf::Executor& executor, ProgressCallback& progress) {
  // The tests of every object (whether it shows, its meshes, its group and layer) only read the
  // document and run on the workers, a slice of the objects per task, each slice written by its
  // task alone. The filing stays on this thread: the policy's and the manager's tables change only
  // here, and in document order. It takes each slice as soon as its task is done, while the
  // workers go on with later ones, and waits in slices as for a flush, refreshing the meter.
  std::vector<SurveySlice> slices((objects.size() + kSurveyChunk - 1) / kSurveyChunk);
  std::mutex mutex;
  std::condition_variable surveyed;
  tf::Taskflow graph;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    const std::size_t first = k * kSurveyChunk;
    const std::size_t last = std::min(objects.size(), first + kSurveyChunk);
    graph.emplace([&, first, last, k] {
      SurveySlice& slice = slices[k];
      auto tell = [&](SurveySlice::State state) {
        {
          std::lock_guard lock(mutex);
          slice.state = state;
        }
        surveyed.notify_one();
      };
      try {
        surveyRange(doc, objects, first, last, slice);
      } catch (...) {
        tell(SurveySlice::State::failed);
        throw;
      }
      tell(SurveySlice::State::complete);
    });
  }
  tf::Future<void> future = executor.run(graph);
  // The workers read the slices, the graph and this frame's mutex until the run ends: whatever
  // leaves the filing early (the meter's pump, an allocation) waits for that before it goes on.
  struct RunEnd {
    tf::Future<void>& future;
    ~RunEnd() {
      if (!future.valid()) return;
      future.cancel();
      future.wait();
    }
  } runEnd{future};
  const auto refresh = [&progress] { progress.refresh(); };
  batchPolicy.reserve(objects.size());
  std::size_t shown = 0;
  for (SurveySlice& slice : slices) {
    SurveySlice::State state = SurveySlice::State::pending;
    // A task that failed skips the slices not begun yet: the run's end stops the wait for them.
    waitInUiSlicesUntil(
        [&](std::chrono::milliseconds wait) {
          std::unique_lock lock(mutex);
          surveyed.wait_for(lock, wait, [&] { return slice.state != SurveySlice::State::pending; });
          state = slice.state;
          return state != SurveySlice::State::pending ||
                 future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        refresh);
    if (state != SurveySlice::State::complete) break;
    shown += slice.shown;
    fileSlice(slice, batchPolicy, blockManager);
  }
  waitInUiSlices(future, refresh);
  future.get();
  return shown;
}

void LiveSyncSession::exportAllMaterials() {
  PerfTrace trace("EXPORT_MATERIAL_ALL");
  const CRhRdkDocument& rdk = CRhRdkDocument::Get(*doc);
  ProgressMeterScope meter(*progress, static_cast<std::uint64_t>(rdk.MaterialCount()), txtProcessingMaterial);
  // A document without a default render material has nothing to send for it.
  if (const CRhRdkMaterial* fallback = builder->defaultMaterial()) builder->sendMaterialCached(fallback, false);
  for (int i = 0; i < rdk.MaterialCount(); ++i) {
    progress->setPosition(static_cast<std::uint64_t>(i) + 1);
    if (const CRhRdkMaterial* material = rdk.MaterialAt(i)) builder->sendMaterialCached(material, false);
  }
}

void LiveSyncSession::exportModifiedMaterials() {
  PerfTrace trace("EXPORT_MATERIAL_MODIFIED");
  const auto ids = changeSet != nullptr ? changeSet->materials : ChangeSet::IdSet{};
  ProgressMeterScope meter(*progress, ids.size(), txtProcessingMaterial);
  const CRhRdkDocument& rdk = CRhRdkDocument::Get(*doc);
  std::uint64_t position = 0;
  for (const ON_UUID& id : ids) {
    progress->setPosition(++position);
    for (int i = 0; i < rdk.MaterialCount(); ++i) {
      const CRhRdkMaterial* material = rdk.MaterialAt(i);
      if (material != nullptr && material->InstanceId() == id) {
        builder->sendMaterialCached(material, true);
        break;
      }
    }
  }
}

void LiveSyncSession::exportModifications() {
  if (SyncReentryGuard::active()) {
    NIMB_LOG_WARN("Changes were to be pushed while another push or wait runs; they wait for the next one");
    return;
  }
  SyncReentryGuard guard;
  PerfTrace trace("EXPORT_MODIFICATION");
  if (changeSet == nullptr) return;
  exportModifiedMaterials();

  std::set<const CRhinoObject*> definitionGeometry;
  {
    ProgressMeterScope meter(*progress, changeSet->objects.size(), kExportingMesh);
    for (const auto& [id, entry] : changeSet->objects) updateObject(id, definitionGeometry);
  }
  const CRhinoInstanceDefinitionTable& table = doc->InstanceDefinitionTable();
  // The definitions the watcher recorded (modified, or using a layer that was switched) change
  // their references as surely as a changed object of theirs does: a definition that lost its last
  // object has no object left to tell.
  std::vector<const CRhinoInstanceDefinition*> recorded;
  for (const auto& [id, entry] : changeSet->components) {
    if (const CRhinoInstanceDefinition* definition = table[table.FindInstanceDefinition(id, true)]) {
      recorded.push_back(definition);
    }
  }
  for (const ON_UUID& definitionId : collectChangedDefinitions(*doc, definitionGeometry, recorded)) {
    const int index = table.FindInstanceDefinition(definitionId, true);
    if (const CRhinoInstanceDefinition* definition = table[index]) blockManager->markDefinitionModified(*definition);
  }
  changeSet->clear();
  flush();
}

void LiveSyncSession::updateObject(const ON_UUID& id, std::set<const CRhinoObject*>& definitionGeometry) {
  const CRhinoObject* object = CRhinoObject::FromId(doc->RuntimeSerialNumber(), id);
  // An object of a block definition changes its definition in every state: hidden, deleted or
  // without render content, it changes what the references show.
  if (object != nullptr && object->IsInstanceDefinitionGeometry()) {
    definitionGeometry.insert(object);
    return;
  }
  if (object == nullptr || !hasRenderContent(*object, *doc) || !isVisibleForSync(*object) || object->IsDeleted()) {
    batchPolicy->remove_object(id);
    blockManager->removeInstance(id);
    progress->step(1);
    return;
  }
  if (object->ObjectType() == ON::instance_reference) {
    if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(object)) {
      blockManager->updateInstance(*reference);
    }
  } else {
    const std::string name = batchPolicy->bucket_name(*object);
    batchPolicy->add_object(id, name);
  }
}

void LiveSyncSession::flush() {
  // Pumping the loop while the workers run must not start anything that touches this session
  // (the pushes hold a guard already; a flush of its own needs one too).
  SyncReentryGuard guard;
  runFlush(*executor, *batchPolicy, *blockManager, *progress, session);
  scheduleWaitForRenderer(0);
}

void LiveSyncSession::scheduleWaitForRenderer(unsigned int milliseconds) {
  if (controller == nullptr) return;
  auto info = std::make_shared<NimbRhTimerUtil::WinTimerInfo>();
  info->repeat = false;
  info->elapse = milliseconds;
  std::weak_ptr<int> engineAlive = alive;
  IdleSyncController* target = controller;
  const NimbSession waitedSession = session;
  info->callback = [engineAlive, target, waitedSession] {
    SyncReentryGuard::runOutside([engineAlive, target, waitedSession] {
      // The session may have been stopped, or the engine replaced, since the flush.
      if (engineAlive.expired() || target->currentSession() != waitedSession) return;
      PerfTrace trace("FLUSH_WAIT_FOR_NIMB");
      const int code = target->waitForRenderer(waitedSession);
      // The send calls report nothing, so this answer is the first sign of a push that did not
      // arrive (the renderer died or dropped the connection during it). Left unread, the session
      // would look live while nothing reaches the renderer and the user is told nothing; it ends
      // with the code's message, as a failed check before an idle push does.
      if (rendererCodeEndsSession(code)) reportSyncErrorDeferred(*target, 0, code, waitedSession);
    });
  };
  NimbRhTimerUtil::addTimer(std::move(info));
}
