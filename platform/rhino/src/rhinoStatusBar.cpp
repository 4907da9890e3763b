// The status-bar progress meters. Rhino has one meter per main window; here the application
// and every document each have their own, all recorded in one list while a test records them.
#include <map>
#include <mutex>
#include <stdexcept>

#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// A meter's state. position is not kept within lower and upper.
struct Meter {
  bool shown = false;
  int lower = 0, upper = 0, position = 0;
};

// Shared by the application and every document, keyed by document serial (0 for the application).
// All fields are read and written under mutex.
struct MeterState {
  std::mutex mutex;
  std::map<unsigned int, Meter> meters;
  std::vector<rhinohost::MeterCall> calls;
  int recordings = 0;  // MeterRecording objects alive: calls are recorded only while there is one
  std::function<void(const rhinohost::MeterCall&)> listener;
};

// Never deleted, so meter calls made while other statics are being destroyed still find it.
MeterState& state() {
  static MeterState* s = new MeterState();
  return *s;
}

// Start shows the meter at lower. Pos is ignored while the meter is hidden, and is otherwise
// absolute or added to the current position: at 10, a relative Pos(5) gives 15 and an absolute
// Pos(5) gives 5. End hides the meter but keeps its position.
int record(rhinohost::MeterCall call) {
  call.thread = std::this_thread::get_id();
  call.pumpsBefore = rhinohost::pumpCount();
  std::function<void(const rhinohost::MeterCall&)> listener;
  {
    std::lock_guard lock(state().mutex);
    // A document with no Start yet gets a hidden default meter here.
    Meter& m = state().meters[call.document];
    switch (call.op) {
      case rhinohost::MeterCall::Op::Start:
        m = Meter{true, call.lower, call.upper, call.lower};
        break;
      case rhinohost::MeterCall::Op::Pos:
        if (!m.shown) break;
        m.position = call.absolute ? call.position : m.position + call.position;
        break;
      case rhinohost::MeterCall::Op::End:
        m.shown = false;
        break;
    }
    call.shown = m.shown;
    // After Start the recorded position is lower. After Pos or End it is the meter's resulting
    // position, even when a Pos was ignored.
    if (call.op != rhinohost::MeterCall::Op::Start) call.position = m.position;
    if (state().recordings > 0) state().calls.push_back(call);
    // The listener is copied under the lock and called after it is released, so it may itself call
    // setMeterListener or meterCalls without deadlocking on the mutex.
    listener = state().listener;
  }
  if (listener) listener(call);
  // Start returns 1; Pos returns the resulting position; End's result is discarded.
  return call.op == rhinohost::MeterCall::Op::Start ? 1 : call.position;
}

int meterStart(unsigned int document, int lower, int upper, const wchar_t* label, bool embed, bool percent) {
  rhinohost::MeterCall call;
  call.op = rhinohost::MeterCall::Op::Start;
  call.document = document;
  call.lower = lower;
  call.upper = upper;
  call.label = label != nullptr ? label : L"";
  call.embedLabel = embed;
  call.showPercent = percent;
  call.position = lower;
  return record(std::move(call));
}

int meterPos(unsigned int document, int position, bool absolute) {
  rhinohost::MeterCall call;
  call.op = rhinohost::MeterCall::Op::Pos;
  call.document = document;
  call.position = position;
  call.absolute = absolute;
  return record(std::move(call));
}

void meterEnd(unsigned int document) {
  rhinohost::MeterCall call;
  call.op = rhinohost::MeterCall::Op::End;
  call.document = document;
  record(std::move(call));
}

}  // namespace

// The application's meter uses key 0, and each document's meter uses its runtime serial number.
int CRhinoApp::StatusBarProgressMeterStart(int lower, int upper, const wchar_t* label, bool embed, bool percent) {
  win32host::requireUiThread("CRhinoApp::StatusBarProgressMeterStart");
  return meterStart(0, lower, upper, label, embed, percent);
}
int CRhinoApp::StatusBarProgressMeterPos(int position, bool absolute) {
  win32host::requireUiThread("CRhinoApp::StatusBarProgressMeterPos");
  return meterPos(0, position, absolute);
}
void CRhinoApp::StatusBarProgressMeterEnd() {
  win32host::requireUiThread("CRhinoApp::StatusBarProgressMeterEnd");
  meterEnd(0);
}

int CRhinoDoc::StatusBarProgressMeterStart(int lower, int upper, const wchar_t* label, bool embed, bool percent) {
  win32host::requireUiThread("CRhinoDoc::StatusBarProgressMeterStart");
  return meterStart(RuntimeSerialNumber(), lower, upper, label, embed, percent);
}
int CRhinoDoc::StatusBarProgressMeterPos(int position, bool absolute) {
  win32host::requireUiThread("CRhinoDoc::StatusBarProgressMeterPos");
  return meterPos(RuntimeSerialNumber(), position, absolute);
}
void CRhinoDoc::StatusBarProgressMeterEnd() {
  win32host::requireUiThread("CRhinoDoc::StatusBarProgressMeterEnd");
  meterEnd(RuntimeSerialNumber());
}

namespace rhinohost {

MeterRecording::MeterRecording() {
  // Nothing was recorded since the last recording ended and dropped its record.
  std::lock_guard lock(state().mutex);
  ++state().recordings;
}

// Only the last recording to end empties the list; swapping with an empty vector also frees its
// memory.
MeterRecording::~MeterRecording() {
  std::lock_guard lock(state().mutex);
  if (--state().recordings == 0) std::vector<MeterCall>().swap(state().calls);
}

// Returns a copy, so later calls do not change what the caller holds.
std::vector<MeterCall> meterCalls() {
  std::lock_guard lock(state().mutex);
  if (state().recordings == 0) throw std::logic_error("rhinohost::meterCalls: no MeterRecording is alive");
  return state().calls;
}

// Empties the list without ending the recording, so calls keep being recorded afterwards.
void clearMeterCalls() {
  std::lock_guard lock(state().mutex);
  state().calls.clear();
}

void setMeterListener(std::function<void(const MeterCall&)> listener) {
  std::lock_guard lock(state().mutex);
  state().listener = std::move(listener);
}

}  // namespace rhinohost
