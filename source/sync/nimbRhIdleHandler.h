// The idle sender: while live sync is on, pushes the recorded changes when Rhino is idle.
//
// On each idle notification with pending changes it asks the renderer whether it can take them,
// pushes, waits for a busy renderer first, or ends the session with a message. Ending the session
// cannot happen inside the notification (the notification's own session would be destroyed under
// it), so it is deferred to a one-shot timer that runs once the notification has returned.
//
// Thread contract: user-interface thread only (idle notifications and timers run there).
#pragma once

#include <functional>
#include <memory>

#include "NimbPlugin.h"
#include "rhinoSdk.h"

// What the idle sender needs of the live-sync session (the push engine implements it).
class IdleSyncSession {
 public:
  virtual ~IdleSyncSession() = default;
  virtual bool isTracking() const = 0;
  virtual bool isLiveSyncOn() const = 0;
  virtual bool hasPendingChanges() const = 0;
  // The renderer session the changes go to.
  virtual NimbSession sessionHandle() const = 0;
  // The incremental push of the recorded changes.
  virtual void exportModifications() = 0;
  // True while a push or a busy wait runs; the changes then wait for a later idle round.
  virtual bool isBusy() const { return false; }
};

// What the idle sender needs of the session controller (NimbClient implements it).
class IdleSyncController {
 public:
  virtual ~IdleSyncController() = default;
  // The running session's handle; null when no session runs.
  virtual NimbSession currentSession() const = 0;
  // Waits while the renderer answers "busy" (10) and answers the code that ended the wait, or
  // kWaitCancelled when the user ended the wait (live sync is then off; nothing is pushed).
  virtual int waitForRenderer(NimbSession session) = 0;
  static constexpr int kWaitCancelled = -2;
  // Stops the session (tracking off, session destroyed, state cleared, "stop" reported).
  virtual void stop() = 0;
  // Shows the message of a renderer result code, or for kPushFailed the one line that says the
  // changes could not be sent and the session was closed.
  virtual void showResultMessage(int code) = 0;
  // Not a renderer code: the push itself failed in the plug-in.
  static constexpr int kPushFailed = -1;
};

class NimbRhIdleHandler : public CRhinoIsIdle {
 public:
  explicit NimbRhIdleHandler(ON_UUID plugInId);
  ~NimbRhIdleHandler() override;

  // The session pushed; not owned; null detaches (Notify then does nothing).
  void setSession(IdleSyncSession* engine) { m_engine = engine; }
  // The controller that waits, stops and shows messages; not owned.
  void setController(IdleSyncController* controller) { m_controller = controller; }
  // True from a failed check until the deferred stop has run: no further check or push happens
  // meanwhile, so one failure stops the session once and shows its message once.
  bool stopPending() const { return *m_stopPending; }

  void Notify(const CRhinoIsIdle::CParameters& params) override;

 private:
  void deferStop(int code);

  IdleSyncSession* m_engine = nullptr;
  IdleSyncController* m_controller = nullptr;
  // Shared with the deferred stop's callback, which may outlive the handler (the stop destroys
  // the session that owns it).
  std::shared_ptr<bool> m_stopPending = std::make_shared<bool>(false);
};

// Schedules a one-shot timer (no window) that stops the session and then shows the code's
// message. It acts only when the session it was scheduled for still runs when the timer fires: a
// session stopped or replaced meanwhile is left alone. `done` runs after the callback in every
// case. Answers false when no timer could be set (nothing will happen).
bool reportSyncErrorDeferred(IdleSyncController& controller, unsigned elapseMs, int code, NimbSession session,
                             std::function<void()> done = {});

// True for an answer after which the session cannot go on: anything but ready (0), rendering (4),
// busy (10) and a wait the user cancelled.
bool rendererCodeEndsSession(int code);
