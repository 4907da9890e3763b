/*
 * Runs the export command in three stages. First, a modal dialog whose Export button reads the
 * controls, collects the objects and asks for the target file, then closes the dialog with OK or
 * Cancel. Second, on OK only, the exporter writes the file from the filled ExportOptions. Third,
 * tellExportOutcome shows how the export ended and reports the usage event. The options live in
 * RunCommand's frame and the button handler holds them by reference; that is how the dialog's
 * choices reach the exporter. For layer selection, LayerTreeCollector walks the layer tree
 * downward from each top-level layer.
 */
#include "nimbLiveSyncCmdExport.h"

#include <fmt/xchar.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <filesystem>

#include "exportVariants.h"
#include "failureBoundary.h"
#include "nimbLog.h"
#include "nimbRhinoExporterTf.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "textConvert.h"
#include "uiThread.h"
#include "usageEvents.h"
#include "usageReporter.h"

namespace {

constexpr int kExportOk = 5100;      // wxID_OK
constexpr int kExportCancel = 5101;  // wxID_CANCEL

// The refusal appears as a box, and the dialog then ends as cancelled, so RunCommand returns
// without exporting and without printing another line.
void refuse(NimbCWxDialog& dialog, const wchar_t* text) {
  RhinoMessageBox(text, plugInDisplayName(), 0x10);
  dialog.EndDialog(kExportCancel);
}

// A layer counts as shown only when it is visible and also passes the same model-visibility test
// that the object filter applies.
bool layerShown(const CRhinoLayer& layer) { return layer.IsVisible() && layerModelVisibleForExport(layer); }

}  // namespace

UUID NimbLiveSyncCmdExport::CommandUUID() {
  // The id is parsed once, on the first call, and the function-local static returns it afterwards.
  static const ON_UUID id = ON_UuidFromString("6B1F3C2E-8D47-4A95-B0E3-52C9F1A7D3E8");
  return id;
}

CRhinoCommand::result NimbLiveSyncCmdExport::RunCommand(const CRhinoCommandContext& context) {
  requireUiThread(UiOperation::commandRun);
  ExportOptions options;
  std::unique_ptr<NimbCWxDialog> dialog;
  // The builder lambda dereferences dialog, so it must run only after make_unique has returned and
  // the pointer holds the dialog.
  dialog = std::make_unique<NimbCWxDialog>(nullptr, [&](NimbCWxDialog::wxNativeContaienrWindowCDlg* container) {
    buildExportDialog(options, context, *dialog, container);
  });
  const INT_PTR answer = dialog->DoModal();
  if (answer == -1) {
    // The window could not be made (no display): without it there is nothing to export, and the
    // user would otherwise see nothing at all. As after every other ending, Rhino is told success:
    // the user learns what happened from the line.
    printLineWithPrefix(txtExportWindowNotShown);
    return success;
  }
  // A cancel ends here with nothing printed. This includes a refusal from the Export button, which
  // has already shown its own box.
  if (answer != kExportOk) return success;
  NIMB_LOG_INFO("ExportMode:{}, ObjectSelection:{}", options.mode, options.objects.size());

  ExportOutcome outcome;
  {
    // The block ends the exporter's life before the outcome is told, so its destruction has
    // finished before any box appears.
    NimbRhinoExporterTf exporter(context.Document());
    outcome = exporter.exportToRuzev(options);
  }
  tellExportOutcome(options, outcome);
  return success;
}

void tellExportOutcome(const ExportOptions& options, const ExportOutcome& outcome) {
  // result starts as fail, and the Failed case keeps that value. The usage event goes out when
  // reporter leaves scope at the end of the function, after the box call has returned.
  const char* result = usage_events::kResultFail;
  switch (outcome.state) {
    case ExportOutcome::State::Succeeded:
      // The archive is whole but for these pictures; the user learns which before reading the box.
      // Each path is a command-line line of its own, so it carries the prefix like every other one.
      if (!outcome.texturesNotCopied.empty()) {
        printLineWithPrefix(txtTexturesNotCopied);
        for (const std::string& path : outcome.texturesNotCopied) {
          printLineWithPrefix((L"  " + utf8ToWide(path)).c_str());
        }
      }
      RhinoMessageBox(txtExportSucceed, plugInDisplayName(), 0);
      result = usage_events::kResultSuccess;
      break;
    case ExportOutcome::State::Failed: {
      const std::wstring text = std::wstring(txtExportFailed) + L"\r\n" + utf8ToWide(outcome.cause);
      RhinoMessageBox(text.c_str(), plugInDisplayName(), 0x10);
      break;
    }
    case ExportOutcome::State::Cancelled:
      // The user stopped it: no error, but the file they chose was not written.
      RhinoMessageBox(chineseOr(L"导出已取消，文件未写入。", L"Export cancelled, the file was not written."),
                      plugInDisplayName(), 0x40);
      result = usage_events::kResultCancel;
      break;
  }
  UsageReporter reporter(usage_events::kExport);
  // Both selection modes count as a selection: if_select is true for ByLayerSelection and
  // ByObjectSelection and false only for ByDoc. group carries the depth, which is 0 when the layer
  // structure was not kept.
  const bool select = options.mode != ExportMode::ByDoc;
  reporter.ga.addProperty(usage_events::kIfSelect, select ? "true" : "false");
  reporter.sensor.properties.setBool(usage_events::kIfSelect, select);
  reporter.addIntProperty(usage_events::kGroup, options.depth);
  reporter.ga.addProperty(usage_events::kResult, result);
  reporter.sensor.properties.setString(usage_events::kResult, result);
}

void buildExportDialog(ExportOptions& options, const CRhinoCommandContext& context, NimbCWxDialog& dialog,
                       wxTopLevelWindow* container) {
  container->SetTitle(txtExportSettings);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* panel =
      new wxPanel(container, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);

  auto* modeBox = new wxStaticBoxSizer(wxVERTICAL, panel, txtExportOptions);
  panelSizer->Add(modeBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  auto makeRadio = [](wxWindow* parent, const wxString& label) {
    return new wxRadioButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "radioButton");
  };
  // Each set of radios has its own static box as parent, which keeps the mode choice and the depth
  // choice separate.
  wxRadioButton* all = makeRadio(modeBox->GetStaticBox(), txtExportAll);
  wxRadioButton* byObjects = makeRadio(modeBox->GetStaticBox(), txtExportByObjectSelection);
  wxRadioButton* byLayers = makeRadio(modeBox->GetStaticBox(), txtExportByLayerSelection);
  modeBox->Add(all, 0, wxALL, 10);
  modeBox->Add(byObjects, 0, wxLEFT | wxRIGHT, 10);
  modeBox->Add(byLayers, 0, wxALL, 10);
  // The options start at "Export All", so Export always has a mode.
  all->SetValue(true);

  auto* groupBox = new wxStaticBoxSizer(wxVERTICAL, panel, txtGroupOptions);
  panelSizer->Add(groupBox, 0, wxEXPAND | wxALL, 5);
  auto* keep = new wxCheckBox(groupBox->GetStaticBox(), wxID_ANY, txtKeepLayerStructure, wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "check");
  keep->SetValue(true);
  groupBox->Add(keep, 0, wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The depth radios are labelled from txtLayersFormat with 1, 2 and 3, and each gets its own tip.
  // The first radio is checked, matching the keep box, which also starts checked.
  const wchar_t* tips[3] = {txtMergeToParent, txtKeepParent, txtKeepParentOuterChild};
  wxRadioButton* depthRadios[3];
  for (int i = 0; i < 3; ++i) {
    depthRadios[i] = makeRadio(groupBox->GetStaticBox(), fmt::format(fmt::runtime(txtLayersFormat), i + 1));
    depthRadios[i]->SetToolTip(tips[i]);
    row->Add(depthRadios[i], 0, wxLEFT | wxRIGHT, 10);
  }
  depthRadios[0]->SetValue(true);
  groupBox->Add(row, 0, wxLEFT | wxBOTTOM, 10);

  auto* button =
      new wxButton(panel, wxID_ANY, txtExport, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  panelSizer->Add(button, 0, wxEXPAND | wxALL, 5);

  panel->SetSizer(panelSizer);
  outer->Add(panel, 1, wxALL, 20);
  container->SetSizer(outer);
  container->SetSize(container->GetBestSize());
  container->Centre(wxBOTH);

  // These lists tie each radio to what it stands for, and the handlers capture copies of them.
  // options, context and dialog are captured by reference and must outlive the dialog; they do, as
  // they belong to RunCommand's frame across DoModal.
  std::vector<ExportModeChoice> modes = {
      {ExportMode::ByDoc, all}, {ExportMode::ByLayerSelection, byLayers}, {ExportMode::ByObjectSelection, byObjects}};
  std::vector<ExportDepthChoice> depths = {
      {true, 1, depthRadios[0]}, {false, 2, depthRadios[1]}, {false, 3, depthRadios[2]}};
  keep->Bind(wxEVT_CHECKBOX, [keep, depths](wxCommandEvent& event) { onExportDepthToggle(event, keep, depths); });
  button->Bind(wxEVT_BUTTON, [keep, modes, depths, &options, &context, &dialog](wxCommandEvent& event) {
    onExportOk(event, keep, modes, depths, options, context, dialog);
  });
}

void onExportDepthToggle(wxCommandEvent&, wxCheckBox* keepLayers, const std::vector<ExportDepthChoice>& depths) {
  // The depth radios are enabled exactly while the box is checked. Unchecking leaves their checked
  // state as it was; readExportChoices simply ignores them then.
  for (const auto& d : depths) d.radio->Enable(keepLayers->GetValue());
}

void onExportOk(wxCommandEvent&, wxCheckBox* keepLayers, const std::vector<ExportModeChoice>& modes,
                const std::vector<ExportDepthChoice>& depths, ExportOptions& options,
                const CRhinoCommandContext& context, NimbCWxDialog& dialog) {
  readExportChoices(keepLayers, modes, depths, options);
  CRhinoDoc* doc = context.Document();
  // A refusal ends the dialog as cancelled before the size warning and before the file dialog.
  if (const wchar_t* refusal = collectChosenObjects(*doc, options)) return refuse(dialog, refusal);
  // More than 10000 objects only brings a warning; the command still goes on to ask for the file.
  if (options.objects.size() > 10000) {
    RhinoMessageBox(chineseOr(L"导出物件数量大于10000，建议减少物件数量后再导出。",
                              L"The number of exported objects exceeds 10000, it is recommended to reduce the number "
                              L"of objects before exporting."),
                    plugInDisplayName(), 0x40);
  }
  // The dialog's result is decided by the file dialog: OK only when a target was chosen.
  dialog.EndDialog(askExportTarget(*doc, options) ? kExportOk : kExportCancel);
}

void readExportChoices(wxCheckBox* keepLayers, const std::vector<ExportModeChoice>& modes,
                       const std::vector<ExportDepthChoice>& depths, ExportOptions& options) {
  // The first checked radio in list order wins. With none checked, options.mode keeps its earlier
  // value.
  for (const auto& m : modes) {
    if (m.radio->GetValue()) {
      options.mode = m.mode;
      break;
    }
  }
  // Worked cases: with the box unchecked, the result is depth 0 and merged, whichever radio is
  // checked. With the box checked and the second radio chosen, the result is depth 2 and not
  // merged.
  if (!keepLayers->GetValue()) {
    options.depth = 0;
    options.merged = true;
  } else {
    for (const auto& d : depths) {
      if (d.radio->GetValue()) {
        options.depth = d.depth;
        options.merged = d.merged;
        break;
      }
    }
  }
}

const wchar_t* collectChosenObjects(CRhinoDoc& doc, ExportOptions& options) {
  requireUiThread(UiOperation::exportSelection);
  // Both sets are cleared first, so the result reflects only this call.
  options.objects.clear();
  options.selectedLayers.clear();
  switch (options.mode) {
    case ExportMode::ByDoc: {
      // ByDoc takes every normal or locked object, active or reference, that passes the export
      // filter.
      CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects,
                              CRhinoObjectIterator::active_and_reference_objects);
      for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) {
        if (passesExportFilter(*o)) options.objects.insert(o);
      }
      break;
    }
    case ExportMode::ByLayerSelection: {
      ON_SimpleArray<int> indices;
      const int count = layerPanelSelection(doc, indices);
      for (int i = 0; i < indices.Count(); ++i) options.selectedLayers.insert(indices[i]);
      // A count of -1 and an empty index list are both refused as no layer selected.
      if (count == -1 || options.selectedLayers.empty()) return txtNoLayerSelected;
      // With its defaults, the collector has unlimited depth, follows visible layers only, and
      // takes the sublayers of every collected layer.
      LayerTreeCollector collector;
      collector.collectTopLevel(doc, options);
      break;
    }
    case ExportMode::ByObjectSelection: {
      CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects,
                              CRhinoObjectIterator::active_and_reference_objects);
      it.EnableSelectedFilter(true, true);
      // The selected objects are gathered in document order before filtering. That separates an
      // empty selection, which gets txtNoObjectSelected, from a selection in which nothing passes
      // the filter, which falls through to txtNothingVisible.
      std::set<CRhinoObject*, NimbDocumentOrderLess> selected;
      for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) selected.insert(o);
      if (selected.empty()) return txtNoObjectSelected;
      for (CRhinoObject* o : selected) {
        if (passesExportFilter(*o)) options.objects.insert(o);
      }
      break;
    }
    // Any other mode collects nothing and so ends with txtNothingVisible.
    default:
      break;
  }
  if (options.objects.empty()) return txtNothingVisible;
  return nullptr;
}

bool askExportTarget(const CRhinoDoc& doc, ExportOptions& options) {
  std::wstring defaultName;
  // A failure while deriving the name is logged and leaves the default name empty; the command
  // does not end.
  runGuardedWith([&] { defaultName = defaultExportFileName(doc); },
                 [](const char* reason) { NIMB_LOG_INFO("{}", reason != nullptr ? reason : "unknown exception"); });
  wxFileDialog files(nullptr, txtExport, wxEmptyString, defaultName, "ruzev files(*.ruzev) | *.ruzev",
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
  // Closing the file dialog any way other than OK counts as a cancel.
  if (files.ShowModal() != kExportOk) return false;
  // Names go to the file system as UTF-8 whatever the process's locale says: converted through
  // the locale, a name outside it (a Chinese one in the "C" locale) would throw.
  std::filesystem::path chosen(wideToUtf8(files.GetPath().ToStdWstring()));
  // Windows' save dialog adds the filter's extension to a bare name; GTK's does not.
  if (!chosen.has_extension()) chosen += ".ruzev";
  // Worked cases: "scene" becomes "scene.ruzev", while "scene.v2" already has the extension ".v2"
  // and is kept as it is.
  options.filePath = utf8ToWide(chosen.string());
  return true;
}

std::wstring defaultExportFileName(const CRhinoDoc& doc) {
  // For example, a document saved as "/models/house.3dm" offers "house.ruzev".
  const std::wstring path = doc.GetPathName();
  if (path.empty()) return {};
  return utf8ToWide(std::filesystem::path(wideToUtf8(path)).stem().string()) + L".ruzev";
}

// The walk starts only from layers without a parent. A hidden top layer is skipped together with
// its whole subtree, and so is every layer when maxDepth is below 1.
void LayerTreeCollector::collectTopLevel(CRhinoDoc& doc, ExportOptions& options) {
  CRhinoLayerTable& table = doc.LayerTable();
  for (int i = 0; i < table.LayerCount(); ++i) {
    const CRhinoLayer& layer = table[i];
    if (layer.ParentLayer(false) != nullptr) continue;
    if ((visibleOnly && !layerShown(layer)) || maxDepth < 1) continue;
    int childDepth = 1;
    if (options.selectedLayers.count(i) != 0) {
      collectLayerObjects(doc, i, options);
      collected.insert(i);
      // The children of a selected top layer are visited at depth 2, those of an unselected one at
      // depth 1.
      childDepth = 2;
    }
    auto children = CRhinoLayerNode::Create(table, i, 0, 1, true);
    for (int c = 0; c < children->ChildCount(); ++c) {
      collectChildren(doc, table, children->ChildLayerIndex(c), i, childDepth, options);
    }
  }
}

// Depth grows only across a collected layer, so maxDepth limits how many collected levels are
// nested, not how tall the tree is. With the defaults, selecting A collects A, then its visible
// child B because its parent is collected, then B's visible child C in the same way. A hidden B
// stops the walk, so C is not taken even if selected.
void LayerTreeCollector::collectChildren(CRhinoDoc& doc, CRhinoLayerTable& table, int layerIndex, int parentIndex,
                                         int depth, ExportOptions& options) {
  const CRhinoLayer& layer = table[layerIndex];
  if ((visibleOnly && !layerShown(layer)) || depth > maxDepth) return;
  int childDepth = depth;
  if (options.selectedLayers.count(layerIndex) != 0 ||
      (collectChildrenOfCollected && collected.count(parentIndex) != 0)) {
    collectLayerObjects(doc, layerIndex, options);
    collected.insert(layerIndex);
    childDepth = depth + 1;
  }
  auto children = CRhinoLayerNode::Create(table, layerIndex, 0, 1, true);
  for (int c = 0; c < children->ChildCount(); ++c) {
    collectChildren(doc, table, children->ChildLayerIndex(c), layerIndex, childDepth, options);
  }
}

void LayerTreeCollector::collectLayerObjects(CRhinoDoc& doc, int layerIndex, ExportOptions& options) {
  ON_SimpleArray<CRhinoObject*> objects;
  doc.LookupObject(doc.LayerTable()[layerIndex], objects);
  for (int i = 0; i < objects.Count(); ++i) {
    // A block's own parts reach the archive through its references; taken on their own they
    // would be exported a second time, at the block's origin.
    if (objects[i]->IsInstanceDefinitionGeometry()) continue;
    // A layer's objects are kept only when they pass the same export filter as the other modes.
    if (passesExportFilter(*objects[i])) options.objects.insert(objects[i]);
  }
}

// The command object, registered with Rhino when the plug-in file is loaded.
static NimbLiveSyncCmdExport theNimbLiveSyncCmdExport;
