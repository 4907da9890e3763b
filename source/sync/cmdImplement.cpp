// The session controller's command operations: the gate, Start and Stop, live sync and view
// sync on and off, SendModel, SendLights, SendScenes, Settings and Version, with their usage
// events.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "failureBoundary.h"
#include "liveSyncSession.h"
#include "nimbClient.h"
#include "nimbLights.h"
#include "nimbLog.h"
#include "nimbRhRenderBuilder.h"
#include "nimbScenes.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "rhinoSdk.h"
#include "sessionStatistics.h"
#include "stdpaths.h"
#include "syncReentryGuard.h"
#include "unitScale.h"
#include "usageEvents.h"
#include "usageReporter.h"
#include "uiThread.h"

namespace {

using Clock = std::chrono::steady_clock;
// The result code shown when the renderer library gives no session at start.
constexpr int kCodeLaunchManually = 7;
// Both the file name of the first-sync marker in the plug-in folder and the line written into it.
constexpr const char* kMarkerName = "rhino_livesync";

// The one connection and view-sync state of the process: checkSyncState reads it, updateSyncState
// writes it, and syncState hands out its address.
SyncState processSyncState;
// Stays null until setPlugInServices is called; until then the update prompt, Settings and Version
// do nothing.
PlugInServices* registeredServices = nullptr;

void showGateBox(const wchar_t* english, const wchar_t* chinese) {
  RhinoMessageBox(chineseOr(chinese, english), plugInDisplayName(), 0);
}

void refuseNotConnected() {
  printWithPrefix("Not connected!\n");
  showGateBox(L"Not connected! Connect to Nimb Render first.", L"未连接！请先连接Nimb渲染器。");
}

// A usage event with text properties in the given order and, when asked, the duration since t0.
void reportEvent(const char* name, const std::vector<std::pair<const char*, std::string>>& texts,
                 const Clock::time_point* t0 = nullptr) {
  // Each text property goes to both the ga and the sensor part of the same event, in the order
  // given.
  UsageReporter event(name);
  for (const auto& [key, value] : texts) {
    event.ga.addProperty(key, value);
    event.sensor.properties.setString(key, value);
  }
  // The duration is the milliseconds from t0 to now, added only when a t0 is passed.
  if (t0 != nullptr) event.addInt64Property(usage_events::kDuration, usage_events::durationMillis(*t0, Clock::now()));
}

}  // namespace

// The controller as the watcher and the idle sender see it. Stopping and showing a message may
// be asked for from a timer that a flush or a wait dispatches while pumping messages: they then
// run once that flush or wait has returned, in the order asked.
struct NimbClient::Links : IdleSyncController, DocumentCloseTarget {
  // Kept by reference: the client owns this object through its links member.
  explicit Links(NimbClient& client) : client(client) {}

  // Compared by the deferred renderer wait with the session it was scheduled for, so a wait for a
  // stopped or replaced session does nothing.
  NimbSession currentSession() const override { return client.session; }
  int waitForRenderer(NimbSession session) override { return client.waitForRenderer(session); }
  void stop() override {
    NimbClient* target = &client;
    SyncReentryGuard::runOutside([target] { target->stop(); });
  }
  void showResultMessage(int code) override {
    SyncReentryGuard::runOutside([code] {
      // No renderer message belongs to a push that failed in the plug-in; without a line of its
      // own the user would not learn why live sync ended.
      if (code == kPushFailed) {
        printLineWithPrefix(txtLiveSyncPushFailed);
      } else {
        NimbClient::showResultMessage(code);
      }
    });
  }
  // True only while a session exists and the engine records changes; stop keeps the engine object
  // but switches its tracking off, so this turns false.
  bool isTrackingSession() const override {
    return client.session != nullptr && client.engine != nullptr && client.engine->isTracking();
  }
  void reportStatistics() override {
    // Light counts come from the document; materials, texture mappings and the mapping-channel
    // flag only when an engine exists.
    SessionStatistics statistics;
    statistics.session = client.session;
    getLightStatistics(statistics.lightCount, statistics.lightKinds);
    if (client.engine) {
      statistics.materials = client.engine->renderBuilder().cachedMaterials();
      statistics.textureMappings = client.engine->textureMappingsSeen();
      statistics.severalMappingChannels = client.engine->severalMappingChannelsSeen();
    }
    reportSessionStatistics(statistics);
  }

  NimbClient& client;
};

// The watcher tells the links, not the client, about document closes.
NimbClient::NimbClient() : links(std::make_unique<Links>(*this)) { watcher.setCloseTarget(links.get()); }

// The watcher is switched off and unregistered before its close target is cleared, so no late
// callback reaches the links. The view sync is reset before the engine, because it was built on
// that engine.
NimbClient::~NimbClient() {
  watcher.Enable(false);
  watcher.UnRegister();
  watcher.setCloseTarget(nullptr);
  viewSync.reset();
  engine.reset();
}

NimbClient& NimbClient::instance() {
  // A function-local static: the one client of the process, built on first use.
  static NimbClient client;
  // Registration and enabling of the watcher run once, on the first call only.
  static const bool registered = [] {
    client.watcher.Register();
    client.watcher.Enable(true);
    return true;
  }();
  (void)registered;
  return client;
}

SyncState* NimbClient::syncState() { return &processSyncState; }

void NimbClient::setPlugInServices(PlugInServices* services) { registeredServices = services; }

// Refusals print a line or show a box. Start needs a saved document (non-null, non-empty path) and
// no connection; Stop always passes; Live, Scenes and Lights need a connection; ViewOn and ViewOff
// need a connection and view sync in the opposite state.
bool NimbClient::checkSyncState(const SyncState& state, CRhinoDoc* doc, SyncCommandKind kind) {
  requireUiThread(UiOperation::controllerGate);
  switch (kind) {
    case kSyncStart:
      if (doc == nullptr || doc->GetPathName() == nullptr || doc->GetPathName()[0] == L'\0') {
        showGateBox(L"Please save current file and retry", L"请保存当前文件后重试");
        return false;
      }
      if (state.connected) {
        printWithPrefix("Connected!\n");
        return false;
      }
      return true;
    case kSyncStop:
      return true;
    case kSyncLive:
    case kSyncScenes:
    case kSyncLights:
      if (!state.connected) {
        refuseNotConnected();
        return false;
      }
      return true;
    case kSyncViewOn:
      if (!state.connected) {
        refuseNotConnected();
        return false;
      }
      if (state.viewSyncOn) {
        printWithPrefix("View sync on!\n");
        return false;
      }
      return true;
    case kSyncViewOff:
      if (!state.connected) {
        refuseNotConnected();
        return false;
      }
      if (!state.viewSyncOn) {
        printWithPrefix("View sync off!\n");
        return false;
      }
      return true;
  }
  // A kind not listed in the switch passes.
  return true;
}

// Only Start, Stop, ViewOn and ViewOff change the state; Live, Lights and Scenes leave it as it
// is. The updated state is returned by value.
SyncState NimbClient::updateSyncState(SyncState& state, SyncCommandKind kind) {
  switch (kind) {
    case kSyncStart:
      state.connected = true;
      state.viewSyncOn = true;
      break;
    case kSyncStop:
      state.connected = false;
      state.viewSyncOn = false;
      break;
    case kSyncViewOn:
      state.viewSyncOn = true;
      break;
    case kSyncViewOff:
      state.viewSyncOn = false;
      break;
    default:
      break;
  }
  return state;
}

// The pending flag is cleared on the first call even without services, so the prompt is tried at
// most once. True means it was shown, and the command then returns false without doing anything.
bool NimbClient::updatePromptShown() {
  if (!updateCheckPending) return false;
  updateCheckPending = false;
  return registeredServices != nullptr && registeredServices->promptUpdateOnce();
}

bool NimbClient::start(CRhinoDoc* doc) {
  requireUiThread(UiOperation::controllerStart);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), doc, kSyncStart)) return false;
  document = doc;
  // The renderer library is put into mode 1 before the session is created.
  int liveMode = 1;
  SetSyncMode(&liveMode);
  session = CreateSession();
  if (session == nullptr) {
    // Every later call would go to a session that does not exist.
    NIMB_LOG_ERROR("The renderer library gave no session");
    showResultMessage(kCodeLaunchManually);
    return false;
  }
  // Taken after the session exists, so the reported duration covers connecting and the engine's
  // start but not session creation.
  const Clock::time_point t0 = Clock::now();
  // A failed connection leaves nothing behind: the session is destroyed and cleared.
  if (!connectRenderer()) {
    DestroySession(session);
    session = nullptr;
    return false;
  }
  // A failure during the engine's start undoes all of it, including the sync state, through
  // abandonStart.
  if (!runGuarded("Live sync could not start", [this] { startEngine(); })) {
    abandonStart();
    printWithPrefix("Live sync could not start; the session was closed.\n");
    return false;
  }

  // The marker tells a first sync on this machine from later ones; it is written however the
  // rest of the start ends.
  const std::wstring marker = joinPath(plugInFolderPath(), kMarkerName);
  std::error_code ec;
  // An error while checking for the marker counts as no marker, so the start is reported as a
  // first sync.
  const char* operation = std::filesystem::exists(marker, ec) && !ec ? usage_events::kOpSync
                                                                     : usage_events::kOpFirstSync;
  ScopeExitAction writeMarker([marker] {
    // Truncated and rewritten each time, so the file holds one line.
    std::ofstream out(std::filesystem::path(marker), std::ios::binary | std::ios::trunc);
    if (out) out << kMarkerName << '\n';
  });
  const std::string version = getRenderVersion();
  reportEvent(usage_events::kStart, {{usage_events::kNimbVersion, version}, {usage_events::kOperation, operation}},
              &t0);
  return true;
}

void NimbClient::startEngine() {
  // The old view sync refers to the old engine and goes before the engine is replaced.
  viewSync.reset();
  engine = std::make_unique<LiveSyncSession>(&watcher, session, document, links.get());
  // Tracking is on before the full push, so the watcher records edits into the fresh change set
  // from the first step.
  engine->setTracking(true);
  engine->exportAll();
  viewSync = std::make_unique<ViewSyncController>(*engine);
  // The state turns connected only after the full push has returned; a push that throws leaves it
  // unconnected.
  updateSyncState(*syncState(), kSyncStart);
  viewSync->enable();
  viewSync->sendCameraNow();
}

void NimbClient::abandonStart() {
  // Same order as stop: view sync first, then tracking, then the session; the state ends as after
  // a stop.
  viewSync.reset();
  if (engine && engine->isTracking()) engine->setTracking(false);
  if (session != nullptr) DestroySession(session);
  session = nullptr;
  document = nullptr;
  updateSyncState(*syncState(), kSyncStop);
}

bool NimbClient::stop() {
  requireUiThread(UiOperation::controllerStop);
  // A stop asked for in mid-push is never run here.
  if (SyncReentryGuard::active()) {
    // Pumped from inside a push or a wait: the session stays until that has returned, and
    // however often a stop was asked for meanwhile, it stops once.
    if (!stopDeferred) {
      stopDeferred = true;
      SyncReentryGuard::runOutside([this] {
        stopDeferred = false;
        stop();
      });
    }
    return false;
  }
  if (updatePromptShown()) return false;
  // The Stop kind always passes the gate.
  if (!checkSyncState(*syncState(), document, kSyncStop)) return false;
  const Clock::time_point t0 = Clock::now();
  // View sync is reset before tracking is switched off, and the session is destroyed last.
  document = nullptr;
  viewSync.reset();
  if (engine && engine->isTracking()) engine->setTracking(false);
  if (session != nullptr) {
    DestroySession(session);
    session = nullptr;
  }
  updateSyncState(*syncState(), kSyncStop);
  const std::string version = getRenderVersion();
  // Reported under the same event name as start, told apart by the stop operation.
  reportEvent(usage_events::kStart,
              {{usage_events::kNimbVersion, version}, {usage_events::kOperation, usage_events::kOpStop}}, &t0);
  return true;
}

bool NimbClient::runStoppingOnFailure(const char* what, const std::function<void()>& work) {
  bool stopping = false;
  // A null reason means an unknown exception: it is only logged and the session stays. A known
  // reason is logged and ends the session once the guarded work has returned.
  const bool done = runGuardedWith(work, [what, &stopping](const char* reason) {
    if (reason == nullptr) {
      NIMB_LOG_ERROR("{} failed with an unknown exception", what);
      return;
    }
    NIMB_LOG_ERROR("{} failed: {}", what, reason);
    stopping = true;
  });
  // The return value comes from runGuardedWith, not from the stop.
  if (stopping) stop();
  return done;
}

bool NimbClient::liveSyncOn() {
  requireUiThread(UiOperation::controllerLiveSync);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncLive)) return false;
  return runStoppingOnFailure("LiveSyncOn", [this] {
    const Clock::time_point t0 = Clock::now();
    // Nothing changes unless an engine exists with live sync off; the event is reported in either
    // case.
    if (engine && !engine->isLiveSyncOn()) {
      engine->setLiveSync(true);
      if (viewSync) viewSync->sendCameraNow();
      // Goes through the gate again; when view sync is already on it prints a line, returns false,
      // and that result is ignored.
      viewSyncOn();
    }
    const std::string version = getRenderVersion();
    reportEvent(usage_events::kSyncLive,
                {{usage_events::kNimbVersion, version}, {usage_events::kOperation, usage_events::kOpStart}}, &t0);
  });
}

bool NimbClient::liveSyncOff() {
  requireUiThread(UiOperation::controllerLiveSync);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncLive)) return false;
  return runStoppingOnFailure("LiveSyncOff", [this] {
    const Clock::time_point t0 = Clock::now();
    // Only the idle sending stops; view sync is left as it was.
    if (engine && engine->isLiveSyncOn()) engine->setLiveSync(false);
    const std::string version = getRenderVersion();
    reportEvent(usage_events::kSyncLive,
                {{usage_events::kNimbVersion, version}, {usage_events::kOperation, usage_events::kOpStop}}, &t0);
  });
}

bool NimbClient::sendModel() {
  requireUiThread(UiOperation::controllerSendModel);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncLive)) return false;
  // A connected state without a tracking engine (after a failed start or a stop) sends nothing.
  if (!engine || !engine->isTracking()) return false;
  return runStoppingOnFailure("SendModel", [this] {
    // Pushes only what the change set recorded since the last push.
    engine->exportModifications();
    reportEvent(usage_events::kSyncOnce, {{usage_events::kSyncOnceKey, ""}});
    // The Live kind leaves the state unchanged.
    updateSyncState(*syncState(), kSyncLive);
  });
}

bool NimbClient::viewSyncOn() {
  requireUiThread(UiOperation::controllerViewSync);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncViewOn)) return false;
  // The state turns on even when no view sync controller exists.
  if (viewSync) viewSync->enable();
  updateSyncState(*syncState(), kSyncViewOn);
  reportEvent(usage_events::kSyncView, {{usage_events::kOperation, usage_events::kOpSync}});
  return true;
}

bool NimbClient::viewSyncOff() {
  requireUiThread(UiOperation::controllerViewSync);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncViewOff)) return false;
  if (viewSync) viewSync->disable();
  // Here the event is reported before the state changes, unlike viewSyncOn.
  reportEvent(usage_events::kSyncView, {{usage_events::kOperation, usage_events::kOpUnsync}});
  updateSyncState(*syncState(), kSyncViewOff);
  return true;
}

bool NimbClient::sendLights() {
  requireUiThread(UiOperation::controllerSendLights);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncLights)) return false;
  ::sendLights(session, document, commandUnitScale(document->ModelUnits()));
  // The Lights kind leaves the state unchanged; the same holds for Scenes below.
  updateSyncState(*syncState(), kSyncLights);
  return true;
}

bool NimbClient::sendScenes() {
  requireUiThread(UiOperation::controllerSendScenes);
  if (updatePromptShown()) return false;
  if (!checkSyncState(*syncState(), document, kSyncScenes)) return false;
  sendNamedViewsAsScenes(session, document, commandUnitScale(document->ModelUnits()));
  updateSyncState(*syncState(), kSyncScenes);
  return true;
}

bool NimbClient::openSettings() {
  requireUiThread(UiOperation::controllerSettings);
  if (updatePromptShown()) return false;
  // Without services nothing is shown and the command reports false.
  if (registeredServices == nullptr) return false;
  registeredServices->showSettingsDialog();
  return true;
}

void NimbClient::printVersion() {
  requireUiThread(UiOperation::controllerVersion);
  // The about text is passed as an argument to "%s", so a percent sign in it is printed rather
  // than read as a format.
  if (registeredServices != nullptr) RhinoApp().Print(L"%s", registeredServices->aboutText().Array());
}
