// Drawing of the progress callbacks in the Rhino 7 deliverable: the application's meter, in the
// caller's own units (the divisor stays 1), without pumping messages, and ending the meter
// without first moving it to its end.
#include "progressCallback.h"
#include "rhinoSdk.h"
#include "uiThread.h"

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::start(std::uint64_t minimum, std::uint64_t maximum,
                                                const std::wstring& label) {
  requireUiThread(UiOperation::meterStart);
  {
    std::lock_guard lock(this->mutex);
    this->stamp = this->clock_();
    this->minimum = minimum;
    this->current = minimum;
    this->scaledMaximum = maximum;
  }
  RhinoApp().StatusBarProgressMeterStart(static_cast<int>(minimum), static_cast<int>(maximum), label.c_str(), true,
                                         true);
}

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::end() {
  requireUiThread(UiOperation::meterEnd);
  RhinoApp().StatusBarProgressMeterEnd();
}

template <class Mutex>
void RhinoProgressCallbackGeneric<Mutex>::showPosition(int position) {
  requireUiThread(UiOperation::meterShowPosition);
  RhinoApp().StatusBarProgressMeterPos(position, true);
}

template class RhinoProgressCallbackGeneric<spdlog::details::null_mutex>;
template class RhinoProgressCallbackGeneric<std::mutex>;
