// The push engine of live sync: the full push after connecting, the incremental push of the
// recorded changes (on idle or on SendModel) and the flush both end with.
//
// The engine owns what a push needs: the change set the watcher fills while tracking, the idle
// sender, the status-bar meter, the batch policy of plain objects, the render builder, the block
// manager and the task-graph executor. It also gives view sync the session and the unit scale,
// and gathers the texture-mapping statistics of the "statistics" event.
//
// Threads: every member runs on the user-interface thread, and checks it (uiThread.h). During a
// flush the executor's workers use the builder, the meter and the two statistics callbacks
// (statsMutex and an atomic flag), and read the objects of their buckets by id and the members of
// their definitions as the flush sized them, never while a message pump of this thread may edit the
// document (DocumentReadGate); the batch policy and the block manager change only before and after
// the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "NimbPlugin.h"
#include "nimbRhIdleHandler.h"
#include "nimbStats.h"
#include "nimbUuidLess.h"
#include "nimbTaskflow.h"
#include "progressCallback.h"
#include "viewSyncController.h"

class BlockInstanceManager;
class ChangeSet;
class CRhinoDoc;
class CRhinoObject;
class DynamicBatchPolicy;
class NimbRhEventWatcher;
class RhinoRenderBuilder;

// What the full push files before its flush: of the document's objects, in document order, every
// one live sync shows (isVisibleForSync) that has render content; a block reference into the block
// manager, any other object into its bucket. Answers how many objects live sync shows (the full
// push's meter counts them, counted before this walk). User-interface thread.
std::size_t registerDocumentObjects(CRhinoDoc& doc, DynamicBatchPolicy& batchPolicy,
                                    BlockInstanceManager& blockManager);

class LiveSyncSession : public IdleSyncSession, public ViewSyncEngine {
 public:
  // Nothing but the idle handler is registered; tracking is off. `controller` (not owned, may be
  // null) waits for a busy renderer after each flush and serves the idle sender. `workers`: the
  // executor's worker count (one per hardware thread unless a benchmark says otherwise).
  LiveSyncSession(NimbRhEventWatcher* watcher, NimbSession session, CRhinoDoc* doc,
                  IdleSyncController* controller = nullptr, std::size_t workers = std::thread::hardware_concurrency());
  ~LiveSyncSession() override;
  LiveSyncSession(const LiveSyncSession&) = delete;
  LiveSyncSession& operator=(const LiveSyncSession&) = delete;

  // On: a new empty change set for the watcher, the idle sender attached and enabled. Off: the
  // watcher stops marking, the idle sender is detached and disabled, pending changes are dropped.
  void setTracking(bool on);
  bool isTracking() const override { return tracking; }
  // Switches only the idle sender; the change set keeps collecting.
  void setLiveSync(bool on);
  bool isLiveSyncOn() const override;
  bool hasPendingChanges() const override;
  NimbSession sessionHandle() const override { return session; }
  // A flush or a busy wait runs: the idle sender leaves the changes for later.
  bool isBusy() const override;

  // The full push. Refused (logged) while a flush or wait runs.
  void exportAll();
  // The incremental push of the recorded changes. Refused (the changes stay) while a flush or
  // wait runs.
  void exportModifications() override;
  void exportAllMaterials();
  // Sends again the given materials: those the change set held when the push took it.
  void exportModifiedMaterials(const UuidSet& materialIds);
  // Files one changed object into the batch policy or block manager, or takes it out; a block
  // definition's geometry goes to `definitionGeometry`.
  void updateObject(const ON_UUID& id, std::set<const CRhinoObject*>& definitionGeometry);
  // Sends what the policy and the block manager hold as changed, then NimbSendRaw, then the busy
  // wait on a 0 ms timer.
  void flush();
  // The busy wait after a flush, on a one-shot timer: skipped when this engine is gone or its
  // session no longer runs by then, and held back while another flush or wait runs. A wait that
  // ends in an error (the push did not arrive: the renderer died or hung up) ends the session with
  // that code's message one timer tick later, as a failed check before an idle push does.
  void scheduleWaitForRenderer(unsigned int milliseconds);

  // Renderer centimetres per model unit.
  float unitScale() const override;

  // Statistics of the "statistics" event. User-interface thread, outside a flush.
  std::set<Nimb::Stats::TextureMapping> textureMappingsSeen() const;
  bool severalMappingChannelsSeen() const { return severalMappingChannels.load(); }

  RhinoRenderBuilder& renderBuilder() { return *builder; }
  DynamicBatchPolicy& batch() { return *batchPolicy; }
  BlockInstanceManager& blocks() { return *blockManager; }
  ChangeSet* changes() const { return changeSet.get(); }
  CRhinoDoc* document() const { return doc; }

 private:
  CRhinoDoc* doc;
  NimbRhEventWatcher* watcher;
  IdleSyncController* controller;
  std::unique_ptr<NimbRhIdleHandler> idleHandler;
  std::unique_ptr<RhinoProgressCallbackMt> progress;
  bool tracking = false;
  NimbSession session;
  std::unique_ptr<DynamicBatchPolicy> batchPolicy;
  mutable std::mutex statsMutex;
  std::set<Nimb::Stats::TextureMapping> textureMappings;
  std::atomic<bool> severalMappingChannels{false};
  std::unique_ptr<RhinoRenderBuilder> builder;
  std::unique_ptr<BlockInstanceManager> blockManager;
  // Declared after everything its workers touch, so it is destroyed (joining them) first.
  std::unique_ptr<tf::Executor> executor;
  std::unique_ptr<ChangeSet> changeSet;
  // Lets a scheduled wait tell whether this engine still exists when its timer fires.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
