// The connect step's meter in the Rhino 8 deliverable: the document's meter from 0 to 1, drawn
// at once at 1, moved to its end before it ends, a message pumped after each drawing.
#include "connectRendererFixture.h"

namespace {

using Op = rhinohost::MeterCall::Op;

TEST_F(ConnectRenderer, ConnectStepMeter) {
  expectConnectMeter({{Op::Start}, {Op::Pos, 1}, {Op::Pos, 1}, {Op::End}}, true, 4);
}

}  // namespace
