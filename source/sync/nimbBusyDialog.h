// The busy wait's dialog and the state its worker shares with the user-interface thread.
// User-interface thread only, except BusyWaitState (atomics, any thread).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <wx/timer.h>

#include "nimbCWxDialog.h"
#include "nimbClient.h"

struct NimbClient::BusyWaitState {
  // -1 while no answer is known, then the code that ended the wait.
  std::atomic<int> result{-1};
  // Set by the Cancel button; the worker stops asking.
  std::atomic<bool> cancelled{false};
  // The dialog's window once its content exists; null before (a message then has nowhere to go).
  std::atomic<HWND> window{nullptr};
};

// The modal wait dialog: no system menu, so it has no close box; it ends through closeCallback
// (the worker's message, the closing timer, or Cancel), always with code 0.
class NimbClient::NimbBusyDialog : public NimbCWxDialog {
 public:
  explicit NimbBusyDialog(Builder contentBuilder) : NimbCWxDialog(nullptr, std::move(contentBuilder)) {}

  // Style 0x90C00080 (popup, visible, caption, modal frame), position 34/22, 500 by 500 units.
  void fillDialogTemplate(void* buffer) override;
  // WM_USER + 1 from the worker: the answer is there.
  LRESULT onResultReady(WPARAM, LPARAM);

  void setContentBuilder(Builder contentBuilder) { builder = std::move(contentBuilder); }

  // Ends the dialog; may be called more than once.
  std::function<void(int)> closeCallback;
  // Looks for the worker's answer while the dialog is open (created by the content).
  std::unique_ptr<wxTimer> closeTimer;

  DECLARE_MESSAGE_MAP()
};
