// Messages on the loopback wire that do not hold what the peer expects, found by the wire
// fuzzers: each side turns them into its documented answers instead of throwing out of a call
// or converting a number that does not fit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "nimbWire.h"
#include "renderRequests.h"

namespace {

using nlohmann::json;

// A renderer that answers the hello with ok and the status request with the given line.
int statusCodeFor(const std::string& statusReply) {
  int port = 0;
  nimbwire::Socket listener = nimbwire::listenLoopback(0, &port);
  EXPECT_TRUE(listener.valid());
  std::thread renderer([&] {
    nimbwire::Socket peer = nimbwire::acceptFor(listener, 5000);
    for (const std::string& reply : {std::string(R"({"ok":true})"), statusReply}) {
      if (!peer.readLine(5000) || !peer.sendLine(reply, 5000)) return;
    }
    peer.readLine(1000);  // until the library hangs up
  });
  nimbrecorder::reset();
  nimbrecorder::useRenderer(port);
  NimbSession session = CreateSession();
  int code = NimbInitMeshSyncClient("127.0.0.1", port, 5000, "rhino");
  if (code == 0) code = NimbProcessedSyncConnect(session);
  DestroySession(session);
  nimbrecorder::reset();
  renderer.join();
  return code;
}

TEST(WireAnswers, TheLibraryReadsOnlyWellFormedStatusReplies) {
  struct Case {
    const char* reply;
    int code;
  };
  const Case cases[] = {
      {R"({"ok":true,"code":3})", 3},       {R"({"ok":true,"code":1e300})", 8},
      {R"({"ok":true,"code":-1e300})", 8},  {R"({"ok":true,"code":"3"})", 8},
      {R"({"ok":true,"code":4294967299})", 8}, {R"({"ok":"yes","code":0})", 8},
      {R"({"ok":1,"code":0})", 8},          {R"({"ok":true})", 8},
      {R"([1,2])", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(statusCodeFor(c.reply), c.code) << c.reply;
}

TEST(WireAnswers, TheRendererRefusesRequestsItCannotRead) {
  nimbrender::RenderRequests renderer{nimbrender::RendererSettings{}};
  struct Case {
    const char* request;
    bool ok;
    const char* error;  // part of the error, when refused
  };
  const Case cases[] = {
      {R"({"type":"control","state":1e300})", false, "state"},
      {R"({"type":"control","state":2147483648})", false, "state"},
      {R"({"type":"control","state":"busy"})", false, "state"},
      {R"({"type":"control","version":7})", false, "version"},
      {R"({"type":"control","dieDuringDelta":-1})", false, "dieDuringDelta"},
      {R"({"type":"control","dieDuringDelta":"64"})", false, "dieDuringDelta"},
      {R"({"type":"control","dieDuringDelta":2147483648})", false, "dieDuringDelta"},
      {R"({"type":"control","state":5,"dieDuringDelta":1.5})", false, "dieDuringDelta"},
      {R"(5)", false, "bad request"},
      {R"({"type":7})", false, "bad request"},
      {R"({"type":"control","state":3})", true, ""},
  };
  for (const Case& c : cases) {
    json reply = renderer.answer(c.request);
    EXPECT_EQ(reply.value("ok", !c.ok), c.ok) << c.request << " -> " << reply.dump();
    if (!c.ok) {
      EXPECT_NE(reply.value("error", std::string()).find(c.error), std::string::npos) << reply.dump();
    }
  }
  // A line that is not UTF-8 is answered, not a reason to end the renderer: the parse error
  // quotes the bytes it read, and the reply replaces them.
  const std::string notUtf8 = "{\"type\": ,status\"}\n{\"t\xff\x27";
  json refused = json::parse(renderer.reply(notUtf8));
  EXPECT_FALSE(refused.value("ok", true));
  EXPECT_NE(refused.value("error", std::string()).find("bad request"), std::string::npos);

  // The last request took: the renderer states what it was told. The refused ones changed
  // nothing, the state that came with a refused field included.
  EXPECT_EQ(renderer.answer(R"({"type":"status"})").value("code", -1), 3);
  EXPECT_EQ(renderer.dieDuringDelta(), 0);
  EXPECT_TRUE(renderer.answer(R"({"type":"control","dieDuringDelta":4096})").value("ok", false));
  EXPECT_EQ(renderer.dieDuringDelta(), 4096);

  // An entity whose kind does not fit an int is one malformed operation, skipped like any other.
  json delta = renderer.answer(
      R"({"type":"delta","ops":[{"op":"entity","kind":1e300,"id":"a","properties":{}},
                                {"op":"entity","kind":-4294967296,"id":"b","properties":{}},
                                {"op":"entity","kind":2,"id":"c","properties":{}}]})");
  EXPECT_EQ(delta.value("applied", -1), 1) << delta.dump();
}

// A delta in lines: the head says how many operation lines follow; each is applied as it comes
// (a malformed one is skipped like any other), and one reply answers the whole delta. A head
// that does not say a count the renderer can read is refused, and no lines are taken for it.
TEST(WireAnswers, TheRendererTakesADeltaInLines) {
  nimbrender::RenderRequests renderer{nimbrender::RendererSettings{}};
  nimbrender::ClientLines client(renderer);
  struct Line {
    const char* text;
    const char* reply;  // a part of the reply; null when none is due
  };
  const Line lines[] = {
      {R"({"channel":"raw","opLines":-1,"session":"S1","type":"delta"})", "opLines"},
      {R"({"channel":"raw","opLines":"3","session":"S1","type":"delta"})", "opLines"},
      {R"({"channel":"raw","opLines":3,"session":"S1","type":"delta"})", nullptr},
      {R"({"op":"node","name":"a","matrix":[],"flag":true,"meshes":[]})", nullptr},
      {R"({"op":"node","name")", nullptr},
      {R"({"op":"node","name":"b","matrix":[],"flag":true,"meshes":[]})", R"("applied":2)"},
      {R"({"channel":"raw","opLines":0,"session":"S1","type":"delta"})", R"("applied":0)"},
      {R"({"type":"status"})", R"("code":0)"},
  };
  for (const Line& line : lines) {
    const auto reply = client.take(line.text);
    ASSERT_EQ(reply.has_value(), line.reply != nullptr) << line.text;
    if (reply) {
      EXPECT_NE(reply->find(line.reply), std::string::npos) << line.text << " -> " << *reply;
    }
  }
  const json scene = renderer.answer(R"({"type":"scene"})")["scene"];
  EXPECT_TRUE(scene["nodes"].contains("a"));
  EXPECT_TRUE(scene["nodes"].contains("b"));
  EXPECT_EQ(scene["ignoredOps"], 1);
  EXPECT_EQ(scene["deliveries"], 2);
  EXPECT_EQ(scene["deliveryLog"][0]["ops"].size(), 2u) << "the malformed line is not a delivered operation";
}

}  // namespace
