// nimb-render draws what it received as a PNG picture, seen from the camera it received.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nimbRenderProcess.h"
#include "nimbWire.h"
#include "pngImage.h"
#include "testSupport.h"

namespace {

using nlohmann::json;

// Opens a loopback connection, sends the message as one line and waits up to ten seconds for one
// reply line. A failed connect or send, or no reply line, gives a null json, so a caller's
// value("ok", ...) falls back to its default: false in the success checks, true in the refusal
// checks, and either way the check fails.
json request(int port, const json& message) {
  nimbwire::Socket s = nimbwire::connectLoopback(port, 2000);
  if (!s.valid() || !s.sendLine(message.dump(), 2000)) return json();
  auto line = s.readLine(10000);
  return line ? json::parse(*line) : json();
}

// A square of side 2 in the renderer's plane X = 0 (the modeller's Y = 0), centred on the origin,
// in a red material.
json squareNode(const std::string& name, bool flag) {
  // The four positions are the corners (0, ±1, ±1), and the indices split them into triangles
  // 0-1-2 and 0-2-3. That is why the picture replies below count 2 triangles. The flag is passed
  // through, so the same square serves as a drawn node or as a prototype.
  return json{{"op", "node"},
              {"name", name},
              {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
              {"flag", flag},
              {"meshes",
               {{{"material", "Red"},
                 {"vertexCount", 4},
                 {"indexCount", 6},
                 {"positions", {0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1}},
                 {"indices", {0, 1, 2, 0, 2, 3}}}}}};
}

// A materialProperty operation that sets the "Diffuse (Color)" string of material "Red", the id
// that squareNode's mesh names. The pixel {255, 0, 0} expected below comes from "#FF0000".
json redMaterial() {
  return json{
      {"op", "materialProperty"}, {"id", "Red"}, {"name", "Diffuse (Color)"}, {"type", "string"}, {"value", "#FF0000"}};
}

// The entity camera: 10 units in front of the square (modeller's -Y), looking at it, 40 degrees.
json cameraEntity() {
  // An entity of kind 0 with an empty id. The first three transform floats put the camera at -10
  // on the renderer's X axis, in front of the square that lies in the plane X = 0.
  return json{{"op", "entity"},
              {"kind", 0},
              {"id", ""},
              {"properties",
               {{"transform", {{"type", "floats"}, {"value", {-10, 0, 0, 1, 0, 0, 0, 0, 1}}}},
                {"fov_h", {{"type", "float"}, {"value", 40.0}}},
                {"projection_mode", {{"type", "int"}, {"value", 0}}}}}};
}

// Sends all the operations as one raw-channel delta for session S1. A refused delta fails the
// test, but ASSERT only returns from this helper, so the calling test goes on.
void deliver(int port, const json& ops) {
  json reply = request(port, json{{"type", "delta"}, {"session", "S1"}, {"channel", "raw"}, {"ops", ops}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
}

// Each test starts its own renderer. It writes pictures to picture.png in a fresh temporary
// directory, at 64x48 unless a request asks for another size.
class RenderPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    picture = (dir.path() / "picture.png").string();
    renderer = std::make_unique<nimbtest::RenderProcess>(
        std::vector<std::string>{"--picture", picture, "--picture-size", "64x48"});
    ASSERT_NE(renderer->port(), 0);
  }
  void TearDown() override { renderer.reset(); }
  nimbtest::TempDir dir;
  std::string picture;
  std::unique_ptr<nimbtest::RenderProcess> renderer;
};

// On a 64x48 picture, (32, 24) is the centre pixel, which the square covers. The two opposite
// corners must match each other and differ from the centre, so both show background.
TEST_F(RenderPictureTest, TheSquareFacesTheReceivedCameraInItsMaterialsColour) {
  deliver(renderer->port(), {redMaterial(), squareNode("shown", true), cameraEntity()});
  json reply = request(renderer->port(), json{{"type", "picture"}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply["path"], picture);
  EXPECT_EQ(reply["triangles"], 2);
  EXPECT_EQ(reply["camera"], "entity");
  nimbtest::RgbImage p;
  ASSERT_TRUE(nimbtest::readPng(picture, p));
  ASSERT_EQ(p.width, 64);
  ASSERT_EQ(p.height, 48);
  // Facing the camera: full red in the middle; the corners show the background.
  EXPECT_EQ(p.at(32, 24), (std::array<int, 3>{255, 0, 0}));
  EXPECT_NE(p.at(1, 1), p.at(32, 24));
  EXPECT_EQ(p.at(1, 1), p.at(62, 46));
}

// The prototype is sent with flag false, and the duplicate names it as its source with flag true.
// The reply's triangle count of 2 shows that only one square is drawn. The width and height in the
// request replace the 64x48 given at start, which the width check confirms.
TEST_F(RenderPictureTest, PrototypesAreOnlySourcesAndDuplicatesAreDrawnInTheirPlace) {
  json duplicate{{"op", "duplicate"},
                 {"source", "prototype"},
                 {"name", "copy"},
                 {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                 {"flag", true}};
  deliver(renderer->port(), {redMaterial(), squareNode("prototype", false), duplicate});
  json reply = request(renderer->port(), json{{"type", "picture"}, {"width", 32}, {"height", 32}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply["triangles"], 2) << "the duplicate's two, not the prototype's";
  EXPECT_EQ(reply["camera"], "framed") << "no camera received: a view that frames the scene";
  nimbtest::RgbImage p;
  ASSERT_TRUE(nimbtest::readPng(picture, p));
  EXPECT_EQ(p.width, 32);
}

TEST_F(RenderPictureTest, SizesOutOfRangeAreRefusedAndLeaveNoFile) {
  // Width 0, width 5000 and height -3 are each refused. No request in this test is accepted, so
  // the file must not exist afterwards.
  for (const json& size : {json{{"width", 0}}, json{{"width", 5000}}, json{{"height", -3}}}) {
    json message = size;
    message["type"] = "picture";
    json reply = request(renderer->port(), message);
    EXPECT_FALSE(reply.value("ok", true)) << message.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(picture));
}

// This renderer is started without --picture. A path given in the request is refused and nothing
// is written there.
TEST(RenderPictureWithoutFile, APictureNeedsAFileGivenOnTheCommandLine) {
  nimbtest::RenderProcess renderer;
  ASSERT_NE(renderer.port(), 0);
  json reply = request(renderer.port(), json{{"type", "picture"}, {"path", "/tmp/elsewhere.png"}});
  EXPECT_FALSE(reply.value("ok", true));
  EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere.png"));
}

}  // namespace
