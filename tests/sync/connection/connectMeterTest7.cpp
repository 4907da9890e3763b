// The connect step's meter in the Rhino 7 deliverable: the application's meter from 0 to 1,
// drawn at once at 1, ended without first moving to its end, and no message pumped.
#include "connectRendererFixture.h"

namespace {

using Op = rhinohost::MeterCall::Op;

TEST_F(ConnectRenderer, ConnectStepMeter) { expectConnectMeter({{Op::Start}, {Op::Pos, 1}, {Op::End}}, false, 0); }

}  // namespace
