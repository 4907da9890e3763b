// How an export ends, in process: done, failed by a unit that cannot be written, or cancelled from
// the meter while its units are written. Whichever way, the renderer library works in its export
// mode from before the first session until after the last save and is back in live mode at the
// end; when the meter ends the work folder is already gone and the library not yet back; nothing
// is left beside the target and an older archive stays as it was. The work folder's name.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "nimbPluginRecorder.h"
#include "nimbRhinoExporterTf.h"
#include "plugInFolder.h"
#include "progressCallback.h"
#include "rhinoHost.h"
#include "scopedTimeZone.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<const ON_Mesh> triangle(double x, int normals) {
  auto mesh = std::make_shared<ON_Mesh>();
  mesh->SetVertex(0, ON_3dPoint(x, 0, 0));
  mesh->SetVertex(1, ON_3dPoint(x + 1, 0, 0));
  mesh->SetVertex(2, ON_3dPoint(x, 1, 0));
  for (int i = 0; i < normals; ++i) mesh->m_N.Append(ON_3fVector(0, 0, 1));
  mesh->SetTriangle(0, 0, 1, 2);
  return mesh;
}

// The library's mode as the export set it, in order.
std::vector<std::int64_t> syncModes() {
  std::vector<std::int64_t> modes;
  for (const auto& call : nimbrecorder::calls()) {
    if (call.name == "SetSyncMode") modes.push_back(call.ints.at(0));
  }
  return modes;
}

// What the meter saw of the export. Shared with the test, which outlives the exporter's meter.
struct MeterWatch {
  fs::path folder;  // the target's folder
  bool cancel = false;
  std::mutex mutex;
  std::condition_variable heard;
  bool wasAsked = false;  // the run asked whether to cancel
  bool wasHeard = false;  // and came back after it, so it has acted on the answer
  int starts = 0, ends = 0;
  std::set<std::string> leftAtEnd;                // the target folder's other entries when the meter last ended
  std::vector<std::int64_t> syncModesAtEnd;       // the library's modes so far, then
};

// The export's meter as a user watches it: a cancel, when wanted, comes while the first unit is
// being written, so the run still has units to leave out.
class WatchedMeter : public ProgressCallback {
 public:
  explicit WatchedMeter(std::shared_ptr<MeterWatch> watch) : watch(std::move(watch)) {}
  void start(std::uint64_t, std::uint64_t, const std::wstring&) override { ++watch->starts; }
  void end() override {
    ++watch->ends;
    watch->leftAtEnd.clear();
    for (const auto& entry : fs::directory_iterator(watch->folder)) {
      if (entry.path().filename() != "out.ruzev") watch->leftAtEnd.insert(entry.path().filename().string());
    }
    watch->syncModesAtEnd = syncModes();
  }
  void setPosition(std::uint64_t) override {}
  // A unit that has been written waits until the run has acted on the answer to its question:
  // the run refreshes the meter at its next look, after it stopped what had not started.
  void step(int) override {
    if (!watch->cancel) return;
    std::unique_lock lock(watch->mutex);
    watch->heard.wait_for(lock, std::chrono::seconds(20), [this] { return watch->wasHeard; });
  }
  bool isCancelled() override {
    std::lock_guard lock(watch->mutex);
    watch->wasAsked = true;
    return watch->cancel;
  }
  void showPosition(int) override {}
  void refresh() override {
    {
      std::lock_guard lock(watch->mutex);
      if (!watch->wasAsked) return;
      watch->wasHeard = true;
    }
    watch->heard.notify_all();
  }

 private:
  std::shared_ptr<MeterWatch> watch;
};

struct Ending {
  const char* name;
  bool merged;
  int depth;
  bool brokenUnit;  // one mesh has fewer normals than vertices
  bool cancel;
  ExportOutcome::State state;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

const Ending kEndings[] = {
    {"DoneUnits", false, 2, false, false, ExportOutcome::State::Succeeded},
    {"DoneMerged", true, 0, false, false, ExportOutcome::State::Succeeded},
    {"FailedUnits", false, 2, true, false, ExportOutcome::State::Failed},
    {"FailedMerged", true, 0, true, false, ExportOutcome::State::Failed},
    {"CancelledUnits", false, 2, false, true, ExportOutcome::State::Cancelled},
    {"CancelledMerged", true, 1, false, true, ExportOutcome::State::Cancelled},
};

class ExporterExitTest : public testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    nimbtest::useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    doc = rhinohost::openEmptyDocument();
    CRhinoLayer layer;
    layer.SetName(L"L0");
    const int index = doc->LayerTable().AddLayer(layer);
    for (int i = 0; i < 12; ++i) {
      auto object = std::make_unique<CRhinoMeshObject>();
      object->AttributesForEditing().m_layer_index = index;
      const bool broken = GetParam().brokenUnit && i == 5;
      object->SetCachedMeshes(ON::mesh_type::render_mesh, {triangle(2.0 * i, broken ? 2 : 3)});
      options.objects.insert(doc->AddObject(std::move(object)));
    }
  }
  void TearDown() override {
    rhinohost::closeDocument(doc);
    nimbtest::clearPlugInFolder();
  }

  nimbtest::TempDir dir;
  CRhinoDoc* doc = nullptr;
  ExportOptions options;
};

TEST_P(ExporterExitTest, TheLibraryModeTheWorkFolderAndTheMeterEndInOrder) {
  const Ending& ending = GetParam();
  options.merged = ending.merged;
  options.depth = ending.depth;
  options.filePath = (dir / "out.ruzev").wstring();
  nimbtest::writeFile(dir / "out.ruzev", "the archive of yesterday");
  auto watch = std::make_shared<MeterWatch>();
  watch->folder = dir.path();
  watch->cancel = ending.cancel;
  ExportOutcome outcome;
  {
    NimbRhinoExporterTf exporter(doc);
    exporter.workers = 2;
    exporter.makeMeter = [watch](CRhinoDoc*) { return std::make_unique<WatchedMeter>(watch); };
    outcome = exporter.exportToRuzev(options);
    // Merged sessions end with the exporter: the library is back in live mode before that.
    EXPECT_EQ(syncModes(), (std::vector<std::int64_t>{0, 1}));
  }
  EXPECT_EQ(outcome.state, ending.state) << outcome.cause;
  if (ending.brokenUnit) {
    EXPECT_EQ(outcome.cause, "Vertex count don't match normal count!");
  }

  // Every session was written in export mode, and none is left.
  const auto calls = nimbrecorder::calls();
  std::vector<std::size_t> modeAt;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "SetSyncMode") modeAt.push_back(i);
  }
  ASSERT_EQ(modeAt.size(), 2u);
  int written = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& name = calls[i].name;
    if (name == "CreateSession" || name == "ExportStart" || name == "MaxBeginNode" || name == "SaveToFile" ||
        name == "NimbSaveMaterialToFile") {
      ++written;
      EXPECT_TRUE(i > modeAt[0] && i < modeAt[1]) << name << " at " << i;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(nimbrecorder::liveSessions(), 0);
  EXPECT_TRUE(nimbrecorder::faults().empty());

  // The meter of the units shows once and ends once; after a failure or a cancel, when it ended
  // the work folder was gone and the library still in export mode.
  EXPECT_EQ(watch->starts, 1);
  EXPECT_EQ(watch->ends, 1);
  if (ending.state != ExportOutcome::State::Succeeded) {
    EXPECT_EQ(watch->leftAtEnd, std::set<std::string>{});
    EXPECT_EQ(watch->syncModesAtEnd, std::vector<std::int64_t>{0});
    EXPECT_EQ(nimbtest::readFile(dir / "out.ruzev"), "the archive of yesterday");
  } else {
    EXPECT_NE(nimbtest::readFile(dir / "out.ruzev"), "the archive of yesterday");
  }
  // A cancelled run leaves units unwritten.
  if (ending.cancel) {
    int started = 0;
    for (const auto& call : calls) started += call.name == "MaxBeginNode" ? 1 : 0;
    EXPECT_LT(started, 12);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, ExporterExitTest, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The work folder is named after the target's folder and stem and the local time the export
// starts, in the user's zone with its daylight saving of that date.
TEST(ExportWorkFolder, IsTheTargetStemAndTheLocalTime) {
  struct Case {
    const char* zone;
    std::time_t time;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {"UTC0", 1700000000, L"/work/out/model2023-11-14-22-13-20"},
      {"CST-8", 1700000000, L"/work/out/model2023-11-15-06-13-20"},
      {"EST5EDT,M3.2.0,M11.1.0", 1688000000, L"/work/out/model2023-06-28-20-53-20"},
  };
  for (const Case& c : cases) {
    const nimbtest::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(NimbRhinoExporterTf::workFolderFor(L"/work/out/model.ruzev", c.time), c.folder) << c.zone;
  }
}

}  // namespace
