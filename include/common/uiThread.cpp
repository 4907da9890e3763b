#include "uiThread.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "nimbLog.h"
#include "textConvert.h"
#include "windows.h"

const char* uiOperationName(UiOperation operation) {
  switch (operation) {
#define NIMB_UI_THREAD_NAME(name, text) \
  case UiOperation::name:               \
    return text;
    NIMB_UI_THREAD_OPERATIONS(NIMB_UI_THREAD_NAME)
#undef NIMB_UI_THREAD_NAME
  }
  return "an operation of the user-interface thread";
}

void nimbui::checkUiThreadWithRhino(UiOperation operation) {
  if (!RhinoApp().InMainThread()) uiThreadRuleBroken(operation);
  confirmedUiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

namespace {

using GetThreadDescriptionFunction = HRESULT (*)(HANDLE thread, PWSTR* description);

// The calling thread's name, when this Windows can tell it. GetThreadDescription exists from
// Windows 10 version 1607 on: imported by name, it would keep the whole module from loading on an
// older Windows, so it is looked up here, where it is needed.
std::optional<std::string> currentThreadDescription() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return std::nullopt;
  const auto getThreadDescription =
      reinterpret_cast<GetThreadDescriptionFunction>(GetProcAddress(kernel32, "GetThreadDescription"));
  if (getThreadDescription == nullptr) return std::nullopt;
  PWSTR description = nullptr;
  if (FAILED(getThreadDescription(GetCurrentThread(), &description))) return std::nullopt;
  std::string name = wideToUtf8(description);
  LocalFree(description);
  return name;
}

}  // namespace

void uiThreadRuleBroken(UiOperation operation) {
  // The thread as Windows numbers and names it, so that the message matches what a debugger or a
  // crash dump shows for it; its id alone where Windows keeps no names.
  std::string thread = std::to_string(GetCurrentThreadId());
  if (const std::optional<std::string> name = currentThreadDescription()) thread += " (\"" + *name + "\")";
  // Standard error first: the log may be the very thing another thread holds.
  std::fprintf(stderr, "%s called on thread %s, not on Rhino's user-interface thread\n", uiOperationName(operation),
               thread.c_str());
  std::fflush(stderr);
  NIMB_LOG_CRITICAL("{} called on thread {}, not on Rhino's user-interface thread", uiOperationName(operation), thread);
  std::abort();
}
