#include "uiThread.h"

#include <cstdio>
#include <cstdlib>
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

void uiThreadRuleBroken(UiOperation operation) {
  // The thread as Windows numbers and names it, so that the message matches what a debugger or a
  // crash dump shows for it.
  const unsigned long thread = GetCurrentThreadId();
  std::string threadName = "?";
  PWSTR description = nullptr;
  if (SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description))) {
    threadName = wideToUtf8(description);
    LocalFree(description);
  }
  // Standard error first: the log may be the very thing another thread holds.
  std::fprintf(stderr, "%s called on thread %lu (\"%s\"), not on Rhino's user-interface thread\n",
               uiOperationName(operation), thread, threadName.c_str());
  std::fflush(stderr);
  NIMB_LOG_CRITICAL("{} called on thread {} (\"{}\"), not on Rhino's user-interface thread", uiOperationName(operation),
                    thread, threadName);
  std::abort();
}
