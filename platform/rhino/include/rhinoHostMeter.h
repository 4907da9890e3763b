// Host controls for the status-bar progress meters of the RhinoCore stand-in.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rhinohost {

struct MeterCall {
  enum class Op { Start, Pos, End };
  Op op = Op::Start;
  // 0 for the application's meter, else the document's runtime serial number.
  unsigned int document = 0;
  int lower = 0, upper = 0;                      // Start
  std::wstring label;                            // Start
  bool embedLabel = false, showPercent = false;  // Start
  int position = 0;                              // Pos: the value passed; after any call: the meter's position
  bool absolute = true;                          // Pos
  bool shown = false;                            // whether a meter is shown after the call
  std::thread::id thread;                        // the calling thread
  int pumpsBefore = 0;                           // PumpMessage calls made before this call
};

// Meter calls are recorded only while a MeterRecording lives, so that a long session (the host
// at its prompt) keeps no history of them; a test that reads the calls makes one for as long as
// it reads them. The meters themselves and the listener work either way. Recordings may nest: the
// record holds the calls since the first began and is dropped when the last one ends.
class MeterRecording {
 public:
  MeterRecording();
  ~MeterRecording();
  MeterRecording(const MeterRecording&) = delete;
  MeterRecording& operator=(const MeterRecording&) = delete;
};

// The meter calls recorded so far, in order. Asked while no MeterRecording lives, it throws
// std::logic_error: an empty answer would let a test pass without anything recorded.
std::vector<MeterCall> meterCalls();
void clearMeterCalls();
// Called after each meter call with the call (the host draws a text bar from it).
void setMeterListener(std::function<void(const MeterCall&)> listener);

}  // namespace rhinohost
