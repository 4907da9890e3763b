// The session controller: owns the renderer session and runs the sync commands. Its command
// operations live in cmdImplement.cpp, the busy wait in nimbBusyDialog.cpp, and
// the renderer side (connecting, result codes and messages, the small renderer queries other
// parts use) beside this header. What it needs of the plug-in object (the update prompt, the
// settings dialog, the about line) the plug-in registers at load (PlugInServices).
// User-interface thread only, except where a member says otherwise.
#pragma once

#include <compare>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>

#include "NimbPlugin.h"
#include "nimbRhEventWatcher.h"
#include "nimbRhIdleHandler.h"
#include "viewSyncController.h"

class CRhinoDoc;
class LiveSyncSession;
class wxWindow;

// A four-part renderer or plug-in version. Ordered part by part as unsigned numbers.
struct VersionNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 1;
  std::uint32_t patch = 0;
  std::uint32_t build = 0;

  friend auto operator<=>(const VersionNumber&, const VersionNumber&) = default;

  // True when the connected renderer's version is at least this one. A version text that does
  // not parse reads as 0.1.0.0. Any thread (asks the renderer library).
  bool rendererAtLeast() const;
};

// Parses "a.b.c.d" from [first, last): four runs of ASCII digits separated by "."; text after the
// fourth part is ignored. Each part must fit 32 bits unsigned. On failure out is left unchanged.
bool parseVersionNumber(VersionNumber& out, const char* first, const char* last);

// What the renderer project's metadata says about the plug-in that last synced it.
struct ProjectMetaData {
  std::optional<VersionNumber> version;  // the version after "Rhino-", when it parses
  bool hasPluginInfo = false;            // the metadata named a plug-in
};

// The renderer project's metadata text (UTF-8), read with a bounded buffer. Any thread.
std::string readProjectMetaData(NimbSession session);
// True when the renderer project was synced with the old texture-mapping transfer (a plug-in of
// version 0.10.1.1 or earlier, or one that cannot be told). Malformed metadata counts as not.
bool archieveUsingLegacyTexAlgo(NimbSession session);
// Asks the user whether to sync such a project anyway; true for "Sync".
bool confirmLegacySync();

// What the session controller asks of the plug-in object. The plug-in registers its services at
// load (NimbClient::setPlugInServices), so the controller never calls up into the plug-in; without
// them (a controller that runs without a loaded plug-in) there is no prompt, no dialog and no
// about line. User-interface thread only.
class PlugInServices {
 public:
  virtual ~PlugInServices() = default;
  // Shows the pending update prompt, at most once per process; true when it was shown.
  virtual bool promptUpdateOnce() = 0;
  // Shows the modal settings dialog until the user closes it.
  virtual void showSettingsDialog() = 0;
  // The plug-in's about line, as the Version command prints it.
  virtual ON_wString aboutText() const = 0;
};

// The live-sync state every command operation checks and updates.
struct SyncState {
  bool connected = false;
  bool viewSyncOn = false;
};

// What a command asks of the gate (NimbClient::checkSyncState).
enum SyncCommandKind : int {
  kSyncStart = 1,
  kSyncStop = 2,
  kSyncLive = 3,  // LiveSyncOn, LiveSyncOff and SendModel
  kSyncViewOn = 4,
  kSyncViewOff = 5,
  kSyncScenes = 6,
  kSyncLights = 7,
};

// The live-sync session controller: one per plug-in (instance). It owns the renderer session,
// the push engine, the view sync and the document event watcher, checks before each command
// whether it makes sense now, runs it and reports it.
//
// Threads: user-interface thread only. The busy wait's worker (waitWorker) reads the session
// handle it is given and nothing of the controller.
class NimbClient {
 public:
  // A controller without registrations: the connect step and its tests use it bare. instance()
  // registers the watcher of the plug-in's own controller.
  NimbClient();
  // The exit-time teardown: the watcher is disabled and unregistered, the engine, the watcher
  // and the view sync are destroyed. An open renderer session is left as it is.
  ~NimbClient();
  NimbClient(const NimbClient&) = delete;
  NimbClient& operator=(const NimbClient&) = delete;

  // The plug-in's controller, created at the first call with its watcher registered and enabled.
  static NimbClient& instance();
  // The process's sync state (only the controller writes it).
  static SyncState* syncState();
  // The plug-in's services for every controller of the process; not owned, null unregisters.
  static void setPlugInServices(PlugInServices* services);

  // The command operations; true when done (the command then prints its success line).
  bool start(CRhinoDoc* doc);
  bool stop();
  bool liveSyncOn();
  bool liveSyncOff();
  bool sendModel();
  bool viewSyncOn();
  bool viewSyncOff();
  bool sendLights();
  bool sendScenes();
  // Shows the plug-in's settings dialog; false (nothing shown) without the plug-in's services.
  bool openSettings();
  // Prints the plug-in's about line; no gate, no update prompt, no event.
  void printVersion();

  // The gate: tells the user why the command makes no sense now and answers false, else true.
  static bool checkSyncState(const SyncState& state, CRhinoDoc* doc, SyncCommandKind kind);
  // The state after a successful command of that kind.
  static SyncState updateSyncState(SyncState& state, SyncCommandKind kind);

  // The document the session syncs and the renderer session (null when none is open). The
  // controller owns the session; the connect step reads both.
  CRhinoDoc* document = nullptr;
  NimbSession session = nullptr;

  // Starts or links the renderer, checks its version and the project, connects the mesh-sync
  // client and checks that the renderer accepted. Every failure has been shown to the user when
  // it returns false (a busy renderer and a refused legacy confirmation fail silently).
  bool connectRenderer();

  // Waits while the renderer answers "busy" (10) and answers the code that ended the wait, or
  // kWaitCancelled when the user cancelled it. Up to 64 ms pass without any window; a longer
  // wait shows a small modal dialog with an animation and a Cancel button. A cancelled wait
  // turns live sync off (the recorded changes stay for the next push) and says so on the
  // command line. The renderer is asked at most about 100 times a second.
  int waitForRenderer(NimbSession session);
  static constexpr int kWaitCancelled = IdleSyncController::kWaitCancelled;

  // Shows the message of a renderer result code; true only for 0.
  static bool checkResultCode(int code);
  static bool showResultMessage(int code);
  // Lets the user point at the renderer's install folder until an accepted one is chosen (true)
  // or the user cancels (false). The accepted folder is remembered in "nimb_render_folder.strings"
  // two levels above the plug-in's folder.
  static bool chooseInstallPath();

  // The renderer's version text (UTF-8), "" when it has none. Does not create the controller,
  // so start-up may ask before any sync command ran. Any thread.
  static std::string getRenderVersion();
  // The renderer's client id (narrow, rendererClientId). Does not create the controller. Any
  // thread.
  static std::string getCid();
  // The project's metadata on that session; problems are logged, never thrown.
  static ProjectMetaData getNimbProjectMetaData(NimbSession session);

  // The push engine of the last successful Start (null before the first); tests read it.
  LiveSyncSession* pushEngine() const { return engine.get(); }
  NimbRhEventWatcher& eventWatcher() { return watcher; }

  // The busy wait's parts (nimbBusyDialog.h).
  class NimbBusyDialog;
  struct BusyWaitState;
  // The worker: asks the renderer until it answers something other than 10 (pausing 10 ms
  // between questions) or the wait is cancelled (kWaitCancelled); stores the answer, then tells
  // the dialog when its window exists. Never touches Rhino or wx.
  static int waitWorker(NimbSession session, BusyWaitState& state);
  // The dialog's content: the animation, the Cancel button, and a timer that closes the dialog
  // as soon as the worker has its answer, whenever that comes.
  static void buildBusyDialogContent(wxWindow* container, BusyWaitState& state, NimbBusyDialog& dialog);

 private:
  // Runs the update prompt before the first command; true when it was shown (the command then
  // does nothing else).
  bool updatePromptShown();
  // The Start steps after a successful connect; throws what the push throws.
  void startEngine();
  // Ends a session whose start failed after the connect: nothing of it stays running.
  void abandonStart();
  // Runs `work`, stopping the session on a standard exception (false) and swallowing any other
  // (false without stopping).
  bool runStoppingOnFailure(const char* what, const std::function<void()>& work);

  struct Links;  // the watcher's and the idle sender's view of the controller

  std::unique_ptr<ViewSyncController> viewSync;
  NimbRhEventWatcher watcher;
  std::unique_ptr<LiveSyncSession> engine;
  bool updateCheckPending = true;
  bool stopDeferred = false;  // a stop waits for the running push or wait to end
  std::unique_ptr<Links> links;
};

// Shows a renderer result box: the Rhino 8 build uses MessageBoxW on Rhino's main window titled
// "Rhinoceros 8 " followed by the caption; the Rhino 7 build uses RhinoMessageBox with the bare
// caption (nimbResultBox8.cpp / nimbResultBox7.cpp). Returns the pressed button's id.
int showResultBox(const wchar_t* text, const wchar_t* caption, unsigned flags);
