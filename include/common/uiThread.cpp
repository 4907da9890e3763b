#include "uiThread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "nimbLog.h"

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
  char threadName[32] = "?";
  pthread_getname_np(pthread_self(), threadName, sizeof threadName);
  const unsigned long thread = static_cast<unsigned long>(pthread_self());
  // Standard error first: the log may be the very thing another thread holds.
  std::fprintf(stderr, "%s called on thread %lu (\"%s\"), not on Rhino's user-interface thread\n",
               uiOperationName(operation), thread, threadName);
  std::fflush(stderr);
  NIMB_LOG_CRITICAL("{} called on thread {} (\"{}\"), not on Rhino's user-interface thread", uiOperationName(operation),
                    thread, threadName);
  std::abort();
}
