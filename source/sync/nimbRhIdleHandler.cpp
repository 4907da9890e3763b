#include "nimbRhIdleHandler.h"

#include "failureBoundary.h"
#include "nimbLog.h"
#include "nimbRhTimerUtil.h"
#include "nimbUtils.h"
#include "uiThread.h"

namespace {
constexpr int kRendererReady = 0;
constexpr int kRendererRendering = 4;
constexpr int kRendererBusy = 10;
}  // namespace

NimbRhIdleHandler::NimbRhIdleHandler(ON_UUID plugInId) : CRhinoIsIdle(plugInId) {}

NimbRhIdleHandler::~NimbRhIdleHandler() {
  Enable(false);
  UnRegister();
}

void NimbRhIdleHandler::Notify(const CRhinoIsIdle::CParameters&) {
  requireUiThread(UiOperation::idleNotify);
  if (m_engine == nullptr || !m_engine->isTracking() || !m_engine->isLiveSyncOn() || !m_engine->hasPendingChanges()) {
    return;
  }
  if (*m_stopPending || m_controller == nullptr || m_engine->isBusy()) return;
  const NimbSession session = m_engine->sessionHandle();
  int code = NimbProcessedSyncConnect(session);
  if (code == kRendererBusy) {
    // A wait that ends in an error must not push: the push would clear the change set into a
    // connection the renderer refused, and those edits would never reach it.
    code = m_controller->waitForRenderer(session);
  }
  // The user gave up waiting: live sync is off now and the changes stay for a later push.
  if (code == IdleSyncController::kWaitCancelled) return;
  if (code == kRendererReady || code == kRendererRendering) {
    // A push that throws ends the session, as a failing SendModel does; it cannot end inside
    // this notification, whose engine the stop would destroy.
    if (!runGuarded("The idle push failed", [this] { m_engine->exportModifications(); })) deferStop(IdleSyncController::kPushFailed);
    return;
  }
  deferStop(code);
}

void NimbRhIdleHandler::deferStop(int code) {
  const NimbSession session = m_engine->sessionHandle();
  std::weak_ptr<bool> pending = m_stopPending;
  *m_stopPending = reportSyncErrorDeferred(*m_controller, 0, code, session, [pending] {
    if (auto flag = pending.lock()) *flag = false;
  });
}

bool reportSyncErrorDeferred(IdleSyncController& controller, unsigned elapseMs, int code, NimbSession session,
                             std::function<void()> done) {
  auto info = std::make_shared<NimbRhTimerUtil::WinTimerInfo>();
  info->repeat = false;
  info->id = 0;
  info->elapse = elapseMs;
  info->hwnd = nullptr;
  IdleSyncController* target = &controller;
  info->callback = [target, code, session, done = std::move(done)] {
    ScopeExitAction finished(done);  // also when the stop throws
    // Any message loop may dispatch the tick; the session may have been stopped (or a new one
    // started) since the failure was seen.
    if (session != nullptr && target->currentSession() == session) {
      target->stop();
      target->showResultMessage(code);
    } else {
      NIMB_LOG_WARN("Deferred stop for code {} skipped: its session no longer runs", code);
    }
  };
  return NimbRhTimerUtil::addTimer(std::move(info));
}

bool rendererCodeEndsSession(int code) {
  return code != kRendererReady && code != kRendererRendering && code != kRendererBusy &&
         code != IdleSyncController::kWaitCancelled;
}
