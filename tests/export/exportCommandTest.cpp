// The export command in process, on real windows (run under a display, e.g. xvfb-run): what its
// options dialog and file dialog show a user (the depth radios follow "Keep layer Structure", the
// note on more than 10000 objects, the name offered for the archive), and how the end of an export
// is told to the user and to the usage record: done, failed, or cancelled.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>

#include <optional>

#include "mfcHost.h"
#include "nimbLiveSyncCmdExport.h"
#include "nimbPluginRecorder.h"
#include "nimbRhinoExporterTf.h"
#include "nimbReporter.h"
#include "rhinoHost.h"
#include "statlibRecord.h"
#include "win32Host.h"
#include "wxTestEnvironment.h"

namespace {

using nimbtest::WxEnvironment;

// The options dialog's controls in the order the dialog makes them.
struct OptionsControls {
  std::vector<wxRadioButton*> modes, depths;
  wxCheckBox* keep = nullptr;
  wxButton* exportButton = nullptr;
};

void collect(wxWindow* parent, std::vector<wxWindow*>& out) {
  for (wxWindow* child : parent->GetChildren()) {
    out.push_back(child);
    collect(child, out);
  }
}

std::optional<OptionsControls> optionsControls() {
  for (wxWindow* top : wxTopLevelWindows) {
    std::vector<wxWindow*> windows;
    collect(top, windows);
    OptionsControls found;
    std::vector<wxRadioButton*> radios;
    for (wxWindow* w : windows) {
      if (auto* r = dynamic_cast<wxRadioButton*>(w)) radios.push_back(r);
      if (auto* c = dynamic_cast<wxCheckBox*>(w)) found.keep = c;
      if (auto* b = dynamic_cast<wxButton*>(w)) found.exportButton = b;
    }
    if (radios.size() != 6 || found.keep == nullptr || found.exportButton == nullptr) continue;
    found.modes.assign(radios.begin(), radios.begin() + 3);
    found.depths.assign(radios.begin() + 3, radios.end());
    return found;
  }
  return std::nullopt;
}

void click(wxWindow* control, wxEventType type, int value) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  control->GetEventHandler()->ProcessEvent(event);
}

// Cancels every file dialog and keeps the name it offered.
class FileDialogWatch : public wxModalDialogHook {
 public:
  FileDialogWatch() { Register(); }
  ~FileDialogWatch() override { Unregister(); }
  std::vector<std::wstring> offered;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* files = dynamic_cast<wxFileDialog*>(dialog);
    if (files == nullptr) return wxID_NONE;
    offered.push_back(files->GetFilename().ToStdWstring());
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

std::shared_ptr<const ON_Mesh> triangle() {
  auto mesh = std::make_shared<ON_Mesh>();
  mesh->SetVertex(0, ON_3dPoint(0, 0, 0));
  mesh->SetVertex(1, ON_3dPoint(1, 0, 0));
  mesh->SetVertex(2, ON_3dPoint(0, 1, 0));
  for (int i = 0; i < 3; ++i) mesh->m_N.Append(ON_3fVector(0, 0, 1));
  mesh->SetTriangle(0, 0, 1, 2);
  return mesh;
}

class ExportCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!WxEnvironment::started) GTEST_SKIP() << "no display: wxWidgets did not start";
    win32host::setSystemDefaultLangID(0x0409);
    nimbtest::useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    initCommonReportProperties();
    win32host::clearShownBoxes();
    doc = rhinohost::openEmptyDocument();
    rhinohost::setActiveDocument(doc);
  }
  void TearDown() override {
    if (!WxEnvironment::started) return;
    mfchost::setDialogShownListener({});
    rhinohost::closeDocument(doc);
    CommonReportProperties.clear();
    win32host::setSystemDefaultLangID(0);
    nimbtest::clearPlugInFolder();
  }

  void addObjects(int count) {
    const auto mesh = triangle();
    for (int i = 0; i < count; ++i) {
      auto object = std::make_unique<CRhinoMeshObject>();
      object->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
      doc->AddObject(std::move(object));
    }
  }
  // Runs the command; in the options dialog `use` does what a user does there, the Export button
  // is pressed when it asks for it (the file dialog is then cancelled), else the dialog is closed.
  void runCommand(const std::function<bool(OptionsControls&)>& use) {
    mfchost::setDialogShownListener([&](HWND window) {
      auto controls = optionsControls();
      ASSERT_TRUE(controls.has_value());
      if (use(*controls)) {
        click(controls->exportButton, wxEVT_BUTTON, 0);
      } else {
        mfchost::closeDialog(window);
      }
    });
    EXPECT_EQ(rhinohost::runCommand(L"NimbLiveSyncExport"), CRhinoCommand::success);
  }
  std::vector<win32host::ShownBox> rhinoBoxes() const {
    std::vector<win32host::ShownBox> boxes;
    for (const auto& box : win32host::shownBoxes()) {
      if (box.kind == "RhinoMessageBox") boxes.push_back(box);
    }
    return boxes;
  }

  CRhinoDoc* doc = nullptr;
};

TEST_F(ExportCommandTest, TheDepthRadiosAreEnabledOnlyWhileTheLayerStructureIsKept) {
  addObjects(1);
  std::vector<std::vector<bool>> enabled;  // the three depth radios, after each change of the box
  runCommand([&](OptionsControls& c) {
    auto record = [&] {
      enabled.push_back({c.depths[0]->IsEnabled(), c.depths[1]->IsEnabled(), c.depths[2]->IsEnabled()});
    };
    record();
    for (bool keep : {false, true, false}) {
      c.keep->SetValue(keep);
      click(c.keep, wxEVT_CHECKBOX, keep ? 1 : 0);
      record();
    }
    return false;
  });
  EXPECT_EQ(enabled, (std::vector<std::vector<bool>>{
                         {true, true, true}, {false, false, false}, {true, true, true}, {false, false, false}}));
}

// More than 10000 objects to export: the user is told it may be too many, and the export goes on
// to the file dialog.
struct ManyObjectsCase {
  const char* name;
  int objects;
  LANGID language;
  const wchar_t* note;  // null: no note
};

void PrintTo(const ManyObjectsCase& c, std::ostream* out) { *out << c.name; }

const ManyObjectsCase kManyObjectsCases[] = {
    {"TenThousand", 10000, 0x0409, nullptr},
    {"OneMore", 10001, 0x0409,
     L"The number of exported objects exceeds 10000, it is recommended to reduce the number of objects before "
     L"exporting."},
    {"OneMoreInChinese", 10001, 0x0804, L"导出物件数量大于10000，建议减少物件数量后再导出。"},
};

class ExportManyObjectsTest : public ExportCommandTest, public testing::WithParamInterface<ManyObjectsCase> {};

TEST_P(ExportManyObjectsTest, TheUserIsToldAboveTenThousandAndTheExportGoesOn) {
  const ManyObjectsCase& c = GetParam();
  win32host::setSystemDefaultLangID(c.language);
  addObjects(c.objects);
  FileDialogWatch files;
  runCommand([](OptionsControls&) { return true; });
  EXPECT_EQ(files.offered.size(), 1u);
  const auto boxes = rhinoBoxes();
  if (c.note == nullptr) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.note);
  EXPECT_EQ(boxes[0].caption, L"Nimb ZariRida");
  EXPECT_EQ(boxes[0].flags, 0x40u);
}

INSTANTIATE_TEST_SUITE_P(Counts, ExportManyObjectsTest, testing::ValuesIn(kManyObjectsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The name the file dialog offers: the document file's name with ".ruzev" for its last extension.
struct FileNameCase {
  const char* name;
  const wchar_t* documentPath;
  const wchar_t* offered;
};

void PrintTo(const FileNameCase& c, std::ostream* out) { *out << c.name; }

const FileNameCase kFileNameCases[] = {
    {"Saved", L"/projects/plan.3dm", L"plan.ruzev"},
    {"TwoDots", L"/projects/plan.final.3dm", L"plan.final.ruzev"},
    {"NoExtension", L"/projects/plan", L"plan.ruzev"},
    {"ChineseName", L"/项目/平面图.3dm", L"平面图.ruzev"},
    {"NeverSaved", L"", L""},
};

class ExportFileNameTest : public ExportCommandTest, public testing::WithParamInterface<FileNameCase> {};

TEST_P(ExportFileNameTest, TheFileDialogOffersTheDocumentsName) {
  doc->SetPathName(GetParam().documentPath);
  EXPECT_EQ(defaultExportFileName(*doc), GetParam().offered);
  addObjects(1);
  FileDialogWatch files;
  runCommand([](OptionsControls&) { return true; });
  EXPECT_EQ(files.offered, std::vector<std::wstring>{GetParam().offered});
}

INSTANTIATE_TEST_SUITE_P(Documents, ExportFileNameTest, testing::ValuesIn(kFileNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How an export ended, as the user and the usage record are told.
struct EndingCase {
  const char* name;
  ExportOutcome::State state;
  LANGID language;
  const wchar_t* box;  // its text
  unsigned flags;
  const char* result;  // the usage event's "result"
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

const EndingCase kEndingCases[] = {
    {"Done", ExportOutcome::State::Succeeded, 0x0409, L"Export succeed!", 0, "success"},
    {"Failed", ExportOutcome::State::Failed, 0x0409,
     L"Export failed, the file was not written. See the log for details.\r\nThe disk is full", 0x10, "fail"},
    {"Cancelled", ExportOutcome::State::Cancelled, 0x0409, L"Export cancelled, the file was not written.", 0x40,
     "cancel"},
    {"CancelledInChinese", ExportOutcome::State::Cancelled, 0x0804, L"导出已取消，文件未写入。", 0x40, "cancel"},
};

class ExportEndingTest : public ExportCommandTest, public testing::WithParamInterface<EndingCase> {
 protected:
  nimbtest::StatlibRecord record;
};

TEST_P(ExportEndingTest, TheUserAndTheUsageRecordAreTold) {
  const EndingCase& c = GetParam();
  win32host::setSystemDefaultLangID(c.language);
  ExportOptions options;
  options.mode = ExportMode::ByLayerSelection;
  options.depth = 3;
  ExportOutcome outcome;
  outcome.state = c.state;
  if (c.state == ExportOutcome::State::Failed) outcome.cause = "The disk is full";
  tellExportOutcome(options, outcome);

  const auto boxes = rhinoBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.box);
  EXPECT_EQ(boxes[0].caption, L"Nimb ZariRida");
  EXPECT_EQ(boxes[0].flags, c.flags);
  std::vector<std::map<std::string, std::string>> events;
  for (const auto& report : record.reports()) {
    if (report["event"] == "S_export") events.push_back(nimbtest::paramsOf(report));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["result"], c.result);
  EXPECT_EQ(events[0]["if_select"], "true");
  EXPECT_EQ(events[0]["group"], "3");
}

INSTANTIATE_TEST_SUITE_P(Endings, ExportEndingTest, testing::ValuesIn(kEndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment);
  return RUN_ALL_TESTS();
}
