#include "liveSyncSession.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "blockInstanceManager.h"
#include "changeSet.h"
#include "liveSyncFlush.h"
#include "nimbLog.h"
#include "nimbRhEventWatcher.h"
#include "nimbRhExporterBatch.h"
#include "nimbRhRenderBuilder.h"
#include "nimbRhTimerUtil.h"
#include "nimbRhVisitor.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "perfTrace.h"
#include "plugInIdentity.h"
#include "rhinoSdk.h"
#include "syncReentryGuard.h"
#include "uiThread.h"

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
  requireUiThread(UiOperation::engineTracking);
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
  requireUiThread(UiOperation::engineLiveSync);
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

namespace {

// The full push's walk: every object of the document in document order that live sync shows.
// Start sends what an edit of the object would keep: the objects that meet isVisibleForSync, so
// the walk asks for hidden objects too and decides itself. The iterator's own idea of hidden
// objects differs from it for objects in no space and, in Rhino 7, which cannot ask a layer's
// model visibility, for layers hidden only in the model.
template <class Visit>
void walkShownForSync(CRhinoDoc& doc, Visit&& visit) {
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects | CRhinoObjectIterator::hidden_objects,
                          CRhinoObjectIterator::active_and_reference_objects);
  for (const CRhinoObject* object = it.First(); object != nullptr; object = it.Next()) {
    if (isVisibleForSync(*object)) visit(*object);
  }
}

// How many objects the walk looks at: what the full push's meter counts.
std::size_t countShownForSync(CRhinoDoc& doc) {
  // Only the visibility test: the render-content test and the filing are the walk's, and this pass
  // runs over every object of the document as well.
  std::size_t shown = 0;
  walkShownForSync(doc, [&shown](const CRhinoObject&) { ++shown; });
  return shown;
}

}  // namespace

void LiveSyncSession::exportAll() {
  requireUiThread(UiOperation::engineExportAll);
  if (SyncReentryGuard::active()) {
    NIMB_LOG_WARN("A full push was asked for while another push or wait runs; it is not started");
    return;
  }
  // The meters pump the loop from the first step on: nothing may start a push inside this one.
  SyncReentryGuard guard;
  PerfTrace trace("EXPORT_ALL");
  exportAllMaterials();

  // The meter is started before the walk, on a count of its own: in Rhino 8 its start pumps the
  // loop, and a pump between the walk and the flush would run timers and posted messages that may
  // edit or delete the objects the walk has just filed.
  ProgressMeterScope meter(*progress, countShownForSync(*doc), kExportingMesh);
  registerDocumentObjects(*doc, *batchPolicy, *blockManager);
  flush();
}

namespace {

// Files one object the full push walks: a block reference into the block manager, any other object
// into its key's newest bucket. One without render content, or a reference without a definition to
// draw with, goes nowhere.
void fileObject(const CRhinoDoc& doc, const CRhinoObject& object, DynamicBatchPolicy& batchPolicy,
                BlockInstanceManager& blockManager) {
  if (!hasRenderContent(object, doc)) return;
  if (object.ObjectType() == ON::instance_reference) {
    // A reference that is no CRhinoInstanceObject, or has no definition, has nothing to draw with.
    const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(&object);
    const CRhinoInstanceDefinition* definition = reference != nullptr ? reference->InstanceDefinition() : nullptr;
    if (definition != nullptr) blockManager.addInstance(*definition, makeBlockRefNode(*reference));
    return;
  }
  batchPolicy.add_object(object.Id(), batchPolicy.bucketFor(bucketKey(doc, object)));
}

}  // namespace

std::size_t registerDocumentObjects(CRhinoDoc& doc, DynamicBatchPolicy& batchPolicy,
                                    BlockInstanceManager& blockManager) {
  requireUiThread(UiOperation::engineRegisterObjects);
  // Nothing here pumps messages: no object the walk holds can change under it.
  batchPolicy.reserve(static_cast<std::size_t>(std::max(0, doc.ObjectCount())));
  std::size_t shown = 0;
  walkShownForSync(doc, [&](const CRhinoObject& object) {
    ++shown;
    fileObject(doc, object, batchPolicy, blockManager);
  });
  return shown;
}

void LiveSyncSession::exportAllMaterials() {
  requireUiThread(UiOperation::engineExportAllMaterials);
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

void LiveSyncSession::exportModifiedMaterials(const ChangeSet::IdSet& ids) {
  requireUiThread(UiOperation::engineExportModifiedMaterials);
  PerfTrace trace("EXPORT_MATERIAL_MODIFIED");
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
  requireUiThread(UiOperation::engineExportModifications);
  if (SyncReentryGuard::active()) {
    NIMB_LOG_WARN("Changes were to be pushed while another push or wait runs; they wait for the next one");
    return;
  }
  SyncReentryGuard guard;
  PerfTrace trace("EXPORT_MODIFICATION");
  if (changeSet == nullptr) return;
  // What this push sends is taken whole before anything of it pumps messages: the meters' start and
  // end and the flush's waits pump in Rhino 8, and an edit Rhino dispatches there (a timer, a posted
  // message, the user) marks the watcher's set, which is then left for the next push. Read from the
  // watcher's set and cleared at the end, such an edit would be dropped unsent.
  const ChangeSet taken = std::exchange(*changeSet, ChangeSet{});
  exportModifiedMaterials(taken.materials);

  std::set<const CRhinoObject*> definitionGeometry;
  // Ended on return, after the flush.
  ProgressMeterScope meter(*progress, taken.objects.size(), kExportingMesh);
  for (const auto& [id, entry] : taken.objects) updateObject(id, definitionGeometry);
  const CRhinoInstanceDefinitionTable& table = doc->InstanceDefinitionTable();
  // The definitions the watcher recorded (modified, or using a layer that was switched) change
  // their references as surely as a changed object of theirs does: a definition that lost its last
  // object has no object left to tell.
  std::vector<const CRhinoInstanceDefinition*> recorded;
  for (const auto& [id, entry] : taken.components) {
    if (const CRhinoInstanceDefinition* definition = table[table.FindInstanceDefinition(id, true)]) {
      recorded.push_back(definition);
    }
  }
  for (const ON_UUID& definitionId : collectChangedDefinitions(*doc, definitionGeometry, recorded)) {
    const int index = table.FindInstanceDefinition(definitionId, true);
    if (const CRhinoInstanceDefinition* definition = table[index]) blockManager->markDefinitionModified(*definition);
  }
  flush();
}

void LiveSyncSession::updateObject(const ON_UUID& id, std::set<const CRhinoObject*>& definitionGeometry) {
  requireUiThread(UiOperation::engineUpdateObject);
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
  requireUiThread(UiOperation::engineFlush);
  // Pumping the loop while the workers run must not start anything that touches this session
  // (the pushes hold a guard already; a flush of its own needs one too).
  SyncReentryGuard guard;
  runFlush(*executor, *batchPolicy, *blockManager, *progress, session);
  scheduleWaitForRenderer(0);
}

void LiveSyncSession::scheduleWaitForRenderer(unsigned int milliseconds) {
  requireUiThread(UiOperation::engineScheduleWait);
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
