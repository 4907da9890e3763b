// Drawing of the progress callbacks in the Rhino 8 deliverable: the document's meter, in
// scaled meter steps, pumping messages after each drawing so that the status bar repaints
// while the user-interface thread is busy.
#include "progressCallback.h"
#include "rhinoSdk.h"
#include "uiThread.h"

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::start(std::uint64_t minimum, std::uint64_t maximum,
                                                const std::wstring& label) {
  requireUiThread(UiOperation::meterStart);
  ProgressCallbackLargeNumber<Mutex>::start(minimum, maximum, label);
  std::uint64_t lower, upper;
  {
    std::lock_guard lock(this->mutex);
    lower = this->minimum;
    upper = this->scaledMaximum;
  }
  document->StatusBarProgressMeterStart(static_cast<int>(lower), static_cast<int>(upper), label.c_str(), true, true);
  RhinoApp().PumpMessage();
}

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::end() {
  requireUiThread(UiOperation::meterEnd);
  {
    std::lock_guard lock(this->mutex);
    this->current = this->scaledMaximum;
  }
  this->refresh();
  document->StatusBarProgressMeterEnd();
  RhinoApp().PumpMessage();
}

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::showPosition(int position) {
  requireUiThread(UiOperation::meterShowPosition);
  document->StatusBarProgressMeterPos(position, true);
  RhinoApp().PumpMessage();
}

template class RhinoProgressCallbackGeneric<spdlog::details::null_mutex>;
template class RhinoProgressCallbackGeneric<std::mutex>;
