// The busy wait: a worker asks the renderer until it is no longer busy while the user-interface
// thread waits a little, then shows a small modal dialog that closes itself with the answer.
#include "nimbBusyDialog.h"

#include <wx/animate.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "liveSyncSession.h"
#include "nimbLog.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "stdpaths.h"
#include "syncReentryGuard.h"
#include "windows.h"
#include "uiThread.h"

namespace {

constexpr int kRendererBusy = 10;
constexpr UINT kResultReadyMessage = WM_USER + 1;
// Eight slices of 8 ms without an answer before the dialog shows.
constexpr int kQuietSlices = 8;
constexpr auto kQuietSlice = std::chrono::milliseconds(8);
// At most about 100 questions a second to a busy renderer.
constexpr auto kPollPause = std::chrono::milliseconds(10);
// How often the dialog looks for the answer itself (the worker's message may be lost when the
// window did not exist yet when it was posted).
constexpr int kCloseCheckMs = 10;

}  // namespace

BEGIN_MESSAGE_MAP(NimbClient::NimbBusyDialog, NimbCWxDialog)
ON_MESSAGE(kResultReadyMessage, onResultReady)
END_MESSAGE_MAP()

void NimbClient::NimbBusyDialog::fillDialogTemplate(void* buffer) {
  NimbCWxDialog::fillDialogTemplate(buffer);
  DLGTEMPLATE head{};
  std::memcpy(&head, buffer, sizeof head);
  head.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME;  // 0x90C00080: no close box
  head.dwExtendedStyle = 0;
  std::memcpy(buffer, &head, sizeof head);
}

LRESULT NimbClient::NimbBusyDialog::onResultReady(WPARAM, LPARAM) {
  if (closeCallback) closeCallback(0);
  return 0;
}

int NimbClient::waitWorker(NimbSession session, BusyWaitState& state) {
  int code = NimbProcessedSyncConnect(session);
  while (code == kRendererBusy && !state.cancelled.load()) {
    std::this_thread::sleep_for(kPollPause);
    if (state.cancelled.load()) break;
    code = NimbProcessedSyncConnect(session);
  }
  if (code == kRendererBusy) code = kWaitCancelled;
  // The answer is stored before the dialog is told, so whoever looks after the message sees it.
  state.result.exchange(code);
  if (HWND window = state.window.load()) PostMessageW(window, kResultReadyMessage, 0, 0);
  return code;
}

void NimbClient::buildBusyDialogContent(wxWindow* container, BusyWaitState& state, NimbBusyDialog& dialog) {
  dialog.SetWindowText(L"Rhino Nimb ZariRida");
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* panel = new wxPanel(container, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                            "panel");
  auto* inner = new wxBoxSizer(wxVERTICAL);

  wxAnimation animation;
  const std::wstring gif = joinPath(plugInFolderPath(), "waiting.gif");
  if (!animation.LoadFile(wxString(gif.c_str()), wxANIMATION_TYPE_GIF)) {
    NIMB_LOG_WARN("The waiting animation could not be read");
  }
  auto* animationCtrl = new wxAnimationCtrl(panel, wxID_ANY, animation, wxDefaultPosition, wxDefaultSize,
                                            wxBORDER_NONE, "animationctrl");
  inner->Add(animationCtrl, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 16);

  auto* text = new wxStaticText(panel, wxID_ANY, chineseOr(L"正在等待 Nimb 渲染器……", L"Waiting for Nimb Render ..."),
                                wxDefaultPosition, wxDefaultSize, 0, "staticText");
  inner->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 12);
  auto* cancel = new wxButton(panel, wxID_CANCEL, chineseOr(L"取消", L"Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cancelButton");
  inner->Add(cancel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 16);
  panel->SetSizer(inner);

  outer->Add(panel, 1, wxEXPAND, 0);
  container->SetSizer(outer);
  container->SetClientSize(container->GetBestSize());
  panel->SetSize(container->GetClientSize());

  // The timer keeps looking until the answer is there: a single early look could come before
  // the answer, and the worker's message is lost when it came before the window.
  dialog.closeTimer = std::make_unique<wxTimer>(panel, wxID_ANY);
  wxTimer* timer = dialog.closeTimer.get();
  panel->Bind(wxEVT_TIMER, [&state, &dialog](wxTimerEvent&) {
    if (state.result.load() != -1 && dialog.closeCallback) dialog.closeCallback(0);
  });
  cancel->Bind(wxEVT_BUTTON, [&state, &dialog](wxCommandEvent&) {
    state.cancelled.store(true);
    if (dialog.closeCallback) dialog.closeCallback(0);
  });
  timer->Start(kCloseCheckMs, wxTIMER_CONTINUOUS);

  container->Centre(wxBOTH);
  animationCtrl->Play();

  auto previous = dialog.closeCallback;
  dialog.closeCallback = [timer, previous](int code) {
    timer->Stop();
    if (previous) previous(code);
  };
  state.window.store(dialog.GetSafeHwnd());
}

int NimbClient::waitForRenderer(NimbSession waitedSession) {
  requireUiThread(UiOperation::controllerWait);
  // The dialog's loop pumps messages: nothing that touches the session may start meanwhile.
  SyncReentryGuard guard;
  auto state = std::make_shared<BusyWaitState>();
  std::future<int> worker =
      std::async(std::launch::async, [waitedSession, state] { return waitWorker(waitedSession, *state); });

  for (int slice = 0; slice < kQuietSlices; ++slice) {
    if (worker.wait_for(kQuietSlice) == std::future_status::ready) break;
  }
  if (state->result.load() == -1) {
    NimbBusyDialog dialog(nullptr);
    dialog.closeCallback = [&dialog](int code) { dialog.EndDialog(code); };
    dialog.setContentBuilder([state, &dialog](NimbCWxDialog::wxNativeContaienrWindowCDlg* container) {
      buildBusyDialogContent(container, *state, dialog);
    });
    if (dialog.DoModal() == -1) {
      // No display to show the dialog on: the wait goes on without it, and the command line says
      // why nothing happens meanwhile.
      NIMB_LOG_WARN("The wait dialog could not be shown; waiting for the renderer without it");
      printLineWithPrefix(txtWaitingForRenderer);
    }
    state->window.store(nullptr);
  }
  const int code = worker.get();
  if (code == kWaitCancelled) {
    // Idle would wait again at once: live sync goes off, the changes stay for the next push.
    if (engine) engine->setLiveSync(false);
    printLineWithPrefix(txtRendererWaitCancelled);
  }
  return code;
}
