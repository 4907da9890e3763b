// A renderer that turns busy during a live-sync session while nobody sits at the screen: the host's
// answer script presses the wait dialog's Cancel, and a host without a display says on its command
// line what it waits for. The host runs at its prompt on the example house against the real
// renderer process, whose state is switched with its control request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "hostSession.h"
#include "nimbRenderProcess.h"
#include "nimbWire.h"
#include "testSupport.h"

namespace {

using nlohmann::json;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// GLib's reports ("Gtk-WARNING **", "Gdk-CRITICAL **", "dconf-WARNING **", ...).
bool hasToolkitReport(const std::string& text) {
  return text.find("-WARNING **") != std::string::npos || text.find("-CRITICAL **") != std::string::npos;
}

struct Language {
  const char* name;
  std::vector<std::string> hostArguments;
  const char* waiting;    // said once when the wait has no dialog
  const char* cancelled;  // said when the user cancelled the wait
};
void PrintTo(const Language& l, std::ostream* out) { *out << l.name; }

const Language kLanguages[] = {
    {"English",
     {},
     "Nimb ZariRida: Nimb Render is busy; waiting until it is ready ...",
     "Nimb ZariRida: Waiting for Nimb Render was cancelled. Live sync is off; your changes are kept and go out "
     "with NimbLiveSyncSendModel or NimbLiveSyncLiveSyncOn."},
    // The command line speaks English on a Chinese system too.
    {"Chinese",
     {"--lang", "0x0804"},
     "Nimb ZariRida: Nimb Render is busy; waiting until it is ready ...",
     "Nimb ZariRida: Waiting for Nimb Render was cancelled. Live sync is off; your changes are kept and go out "
     "with NimbLiveSyncSendModel or NimbLiveSyncLiveSyncOn."},
};

class BusyRenderer : public testing::TestWithParam<Language> {
 protected:
  // The renderer, then the host at its prompt with a started session; `answers` is the answer
  // script, `variables` are set for the host on top of this process's.
  void startSession(const std::string& answers, const std::map<std::string, std::string>& variables = {}) {
    renderer = std::make_unique<nimbtest::RenderProcess>();
    ASSERT_NE(renderer->port(), 0);
    nimbtest::writeFile(dir / "answers.txt", answers);
    std::vector<std::string> args{NIMB_TEST_HOST,
                                  "--plugin",
                                  NIMB_TEST_MODULE,
                                  "--doc",
                                  NIMB_EXAMPLES_DIR "/house.json",
                                  "--log-dir",
                                  dir.path().string(),
                                  "--answers",
                                  (dir / "answers.txt").string()};
    args.insert(args.end(), GetParam().hostArguments.begin(), GetParam().hostArguments.end());
    auto env = variables;
    env["NIMB_RENDER_PORT"] = std::to_string(renderer->port());
    env["NIMB_STATLIB_RECORD"] = (dir / "statlib.jsonl").string();
    host = std::make_unique<nimbtest::HostSession>(args, env);
    ASSERT_TRUE(host->readUntil("Command: ")) << host->output();
    ASSERT_TRUE(host->run("NimbLiveSyncStart")) << host->output();
    ASSERT_NE(host->output().find("Success."), std::string::npos) << host->output();
  }
  void TearDown() override {
    if (host) {
      host->type("Exit\n");
      host->exitCode();
    }
  }
  void setRendererState(int state) {
    nimbwire::Socket s = nimbwire::connectLoopback(renderer->port(), 2000);
    ASSERT_TRUE(s.valid() && s.sendLine(json{{"type", "control"}, {"state", state}}.dump(), 2000));
    auto reply = s.readLine(5000);
    ASSERT_TRUE(reply && json::parse(*reply).value("ok", false)) << reply.value_or("no reply");
  }
  // How many nodes the renderer has taken so far: an edit's push sends the edited object's node
  // (the camera and the lights may go at other times).
  std::size_t nodesSent() {
    std::size_t nodes = 0;
    const json scene = json::parse(nimbtest::sceneText(renderer->port()));
    for (const auto& delivery : scene["scene"]["deliveryLog"]) {
      for (const auto& op : delivery["ops"]) nodes += op["op"] == "node" ? 1 : 0;
    }
    return nodes;
  }

  nimbtest::TempDir dir;
  std::unique_ptr<nimbtest::RenderProcess> renderer;
  std::unique_ptr<nimbtest::HostSession> host;
};

TEST_P(BusyRenderer, TheAnswerScriptCancelsTheWaitAndTheEditWaitsForSendModel) {
  startSession("BusyDialog cancel\n");
  setRendererState(10);
  const std::size_t before = nodesSent();
  const std::size_t mark = host->output().size();
  // The edit's push finds the renderer busy: the wait dialog opens and the script cancels it.
  ASSERT_TRUE(host->run("Move floor 0 0 1")) << host->outputSince(mark);
  const std::string said = host->outputSince(mark);
  EXPECT_EQ(occurrences(said, GetParam().cancelled), 1u) << said;
  EXPECT_FALSE(hasToolkitReport(said)) << said;

  // Live sync is off: a ready renderer gets nothing at idle, the edit goes with SendModel.
  setRendererState(0);
  ASSERT_TRUE(host->run("Idle 300"));
  EXPECT_EQ(nodesSent(), before) << host->outputSince(mark);
  ASSERT_TRUE(host->run("NimbLiveSyncSendModel"));
  EXPECT_GT(nodesSent(), before) << host->outputSince(mark);
}

TEST_P(BusyRenderer, WithoutADisplayTheWaitIsSaidOnceAndEndsWhenTheRendererIsReady) {
  // No window can open, so no answer could cancel the wait: it lasts until the renderer is ready.
  startSession("BusyDialog cancel\n", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  setRendererState(10);
  const std::size_t before = nodesSent();
  const std::size_t mark = host->output().size();
  host->type("Move floor 0 0 1\n");
  ASSERT_TRUE(host->readUntil(GetParam().waiting)) << host->outputSince(mark);
  // Several hundred questions to the busy renderer later, still one line.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(nodesSent(), before);
  setRendererState(0);
  ASSERT_TRUE(host->readUntil("Command: ")) << host->outputSince(mark);
  const std::string said = host->outputSince(mark);
  EXPECT_EQ(occurrences(said, GetParam().waiting), 1u) << said;
  EXPECT_EQ(occurrences(said, GetParam().cancelled), 0u) << said;
  EXPECT_GT(nodesSent(), before) << "the edit goes once the renderer is ready";
}

INSTANTIATE_TEST_SUITE_P(Languages, BusyRenderer, testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
