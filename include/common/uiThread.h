// The plug-in's operations that belong to Rhino's user-interface thread, in one list, and the check
// each of them makes on entry.
//
// Rhino calls the plug-in on its main thread: commands, document events, idle time, timers and
// view changes arrive there, and the document, its tables, the views, dialogs, boxes, the status
// bar and the message pump are only safe to use from there. The plug-in's own workers (the push's
// bucket and block tasks, the export's unit tasks, the busy wait's poller, the Rhino 7 camera
// poller) read objects by id, their meshes and materials, and call the renderer library; they never
// run any operation listed here. A message pump on the user-interface thread runs timers and other
// plug-ins' code that may edit the document, so an operation of this list made on a worker would
// race the modeller itself.
//
// The check is a thread-id comparison and is on in every build. A broken rule is a programming
// error: the process stops, naming the operation and the thread, rather than go on with a document
// another thread may be changing.
#pragma once

#include <atomic>
#include <thread>

#include "rhinoSdk.h"

// X(enumerator, "the operation as the code names it")
#define NIMB_UI_THREAD_OPERATIONS(X)                                                         \
  /* The plug-in object and its commands */                                                  \
  X(plugInLoad, "CNimbLiveSyncPlugIn::OnLoadPlugIn")                                         \
  X(plugInUnload, "CNimbLiveSyncPlugIn::OnUnloadPlugIn")                                     \
  X(commandRun, "CRhinoCommand::RunCommand")                                                 \
  /* Dialogs, boxes, the command line and the update prompt */                               \
  X(dialogModal, "NimbCWxDialog::DoModal")                                                   \
  X(taskDialog, "TaskDialogBox::show")                                                       \
  X(resultBox, "showResultBox")                                                              \
  X(commandLinePrint, "printWithPrefix")                                                     \
  X(commandLineLine, "printLineWithPrefix")                                                  \
  X(updatePrompt, "PlugInServices::promptUpdateOnce")                                        \
  X(settingsDialog, "PlugInServices::showSettingsDialog")                                    \
  X(viewThumbnail, "saveViewThumbnail")                                                      \
  /* The status-bar meter: workers count, this thread draws */                               \
  X(meterStart, "ProgressCallback::start")                                                   \
  X(meterEnd, "ProgressCallback::end")                                                       \
  X(meterShowPosition, "ProgressCallback::refresh/showPosition")                             \
  /* The session controller */                                                               \
  X(controllerStart, "NimbClient::start")                                                    \
  X(controllerStop, "NimbClient::stop")                                                      \
  X(controllerLiveSync, "NimbClient::liveSyncOn/liveSyncOff")                                \
  X(controllerSendModel, "NimbClient::sendModel")                                            \
  X(controllerViewSync, "NimbClient::viewSyncOn/viewSyncOff")                                \
  X(controllerSendLights, "NimbClient::sendLights")                                          \
  X(controllerSendScenes, "NimbClient::sendScenes")                                          \
  X(controllerSettings, "NimbClient::openSettings")                                          \
  X(controllerVersion, "NimbClient::printVersion")                                           \
  X(controllerGate, "NimbClient::checkSyncState")                                            \
  X(controllerConnect, "NimbClient::connectRenderer")                                        \
  X(controllerWait, "NimbClient::waitForRenderer")                                           \
  X(controllerResultMessage, "NimbClient::showResultMessage")                                \
  X(controllerInstallPath, "NimbClient::chooseInstallPath")                                  \
  /* Watching the document, idle time and timers */                                          \
  X(watcherHandler, "NimbRhEventWatcher (a document event)")                                 \
  X(idleNotify, "NimbRhIdleHandler::Notify")                                                 \
  X(timerAdd, "NimbRhTimerUtil::addTimer")                                                   \
  X(timerFire, "NimbRhTimerUtil::timerProc")                                                 \
  X(timerKillAll, "NimbRhTimerUtil::killAll")                                                \
  /* The push engine */                                                                      \
  X(engineTracking, "LiveSyncSession::setTracking")                                          \
  X(engineLiveSync, "LiveSyncSession::setLiveSync")                                          \
  X(engineExportAll, "LiveSyncSession::exportAll")                                           \
  X(engineExportModifications, "LiveSyncSession::exportModifications")                       \
  X(engineExportAllMaterials, "LiveSyncSession::exportAllMaterials")                         \
  X(engineExportModifiedMaterials, "LiveSyncSession::exportModifiedMaterials")               \
  X(engineUpdateObject, "LiveSyncSession::updateObject")                                     \
  X(engineFlush, "LiveSyncSession::flush")                                                   \
  X(engineScheduleWait, "LiveSyncSession::scheduleWaitForRenderer")                          \
  X(engineRegisterObjects, "registerDocumentObjects")                                        \
  X(engineChangedDefinitions, "collectChangedDefinitions")                                   \
  X(renderContent, "hasRenderContent")                                                       \
  /* Buckets of plain objects: naming and filing (the task body runs on a worker) */         \
  X(bucketName, "DynamicBatchPolicy::bucket_name")                                           \
  X(bucketFiling, "DynamicBatchPolicy::add_object")                                          \
  X(bucketRemoval, "DynamicBatchPolicy::remove_object")                                      \
  X(bucketTasks, "DynamicBatchPolicy::build_tasks")                                          \
  /* Blocks: placement and the duplication after a flush (the task body runs on a worker) */ \
  X(blockAddInstance, "BlockInstanceManager::addInstance")                                   \
  X(blockUpdateInstance, "BlockInstanceManager::updateInstance")                             \
  X(blockRemoveInstance, "BlockInstanceManager::removeInstance")                             \
  X(blockMarkModified, "BlockInstanceManager::markDefinitionModified")                       \
  X(blockTasks, "BlockInstanceManager::buildTasks")                                          \
  X(blockWalkSize, "BlockWalkSizer::sizeOf")                                                 \
  X(blockFinalize, "BlockInstanceManager::finalize")                                         \
  /* View sync, lights and scenes */                                                         \
  X(viewSyncEnable, "ViewSyncController::enable/disable")                                    \
  X(viewSyncSend, "ViewSyncController::sendCameraNow (and Rhino 8's view-modified handler)") \
  X(lightsSend, "sendLights")                                                                \
  X(scenesSend, "sendNamedViewsAsScenes")                                                    \
  /* The export (its unit tasks and the ZIP step's compressing run on workers) */            \
  X(exportSelection, "collectChosenObjects")                                                 \
  X(exportRun, "NimbRhinoExporterTf::exportToRuzev")                                         \
  X(exportScan, "collectExportObjects")                                                      \
  X(exportIndex, "writeThumbnailAndIndex")                                                   \
  X(exportPack, "compressFolderTo")                                                          \
  /* Usage reporters are built and sent where the events happen */                           \
  X(reporterSend, "NimbReporterGA::report")

enum class UiOperation {
#define NIMB_UI_THREAD_ENUMERATOR(name, text) name,
  NIMB_UI_THREAD_OPERATIONS(NIMB_UI_THREAD_ENUMERATOR)
#undef NIMB_UI_THREAD_ENUMERATOR
};

// The operation as the code names it, for the message of a broken rule.
const char* uiOperationName(UiOperation operation);

namespace nimbui {
// The user-interface thread once Rhino has confirmed it (RhinoApp().InMainThread()); until then no
// thread's id. Only that thread writes it, and always with its own id.
inline std::atomic<std::thread::id> confirmedUiThread{};
// Asks Rhino whether this is its user-interface thread, remembers the answer when it is, and
// stops the process naming `operation` when it is not.
void checkUiThreadWithRhino(UiOperation operation);
}  // namespace nimbui

// Stops the process: `operation` ran on a thread other than the user-interface thread.
[[noreturn]] void uiThreadRuleBroken(UiOperation operation);

// The check at the top of every listed operation: one comparison with the thread Rhino confirmed,
// so that operations called once per object (the filing of a push) pay next to nothing for it.
inline void requireUiThread(UiOperation operation) {
  if (std::this_thread::get_id() != nimbui::confirmedUiThread.load(std::memory_order_relaxed)) {
    nimbui::checkUiThreadWithRhino(operation);
  }
}
