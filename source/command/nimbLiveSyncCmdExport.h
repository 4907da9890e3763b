// The export command "NimbLiveSyncExport": its options dialog, the checks that turn the user's
// choice into the objects to export and the target file, and the export itself.
// User-interface thread only.
#pragma once

#include <set>
#include <vector>

#include "nimbCWxDialog.h"
#include "exportFilter.h"
#include "rhinoSdk.h"

struct ExportOutcome;
class wxCheckBox;
class wxCommandEvent;
class wxRadioButton;

class NimbLiveSyncCmdExport : public CRhinoCommand {
 public:
  NimbLiveSyncCmdExport() : CRhinoCommand(false, false, nullptr, false) {}
  UUID CommandUUID() override;
  const wchar_t* EnglishCommandName() override { return L"NimbLiveSyncExport"; }
  result RunCommand(const CRhinoCommandContext& context) override;
};

// The dialog's mode radios and depth radios with what each stands for.
struct ExportModeChoice {
  ExportMode mode;
  wxRadioButton* radio;
};
struct ExportDepthChoice {
  bool merged;
  int depth;
  wxRadioButton* radio;
};

// Tells the user how the export ended (a box: done, failed and why, or cancelled) and reports
// the "export" usage event with its result.
void tellExportOutcome(const ExportOptions& options, const ExportOutcome& outcome);

// Builds the dialog's content into the container and binds its handlers.
void buildExportDialog(ExportOptions& options, const CRhinoCommandContext& context, NimbCWxDialog& dialog,
                       wxTopLevelWindow* container);

// The "Keep layer Structure" check box: the depth radios are enabled while it is checked.
void onExportDepthToggle(wxCommandEvent& event, wxCheckBox* keepLayers, const std::vector<ExportDepthChoice>& depths);

// The Export button: reads the choice, collects the objects (refusing with a message box when
// none qualify), asks for the target file and ends the dialog with wxID_OK or wxID_CANCEL.
void onExportOk(wxCommandEvent& event, wxCheckBox* keepLayers, const std::vector<ExportModeChoice>& modes,
                const std::vector<ExportDepthChoice>& depths, ExportOptions& options,
                const CRhinoCommandContext& context, NimbCWxDialog& dialog);

// The mode, depth and merging the dialog's controls show. A mode with no radio checked keeps the
// options' mode; an unchecked "Keep layer Structure" merges everything (depth 0).
void readExportChoices(wxCheckBox* keepLayers, const std::vector<ExportModeChoice>& modes,
                       const std::vector<ExportDepthChoice>& depths, ExportOptions& options);

// Fills the options' objects (and, by layer selection, the selected layers) for their mode. The
// refusal to show when nothing can be exported (no layer or object selected, nothing visible),
// null when there are objects to export.
const wchar_t* collectChosenObjects(CRhinoDoc& doc, ExportOptions& options);

// Asks for the target file, offering the document's name; false when the user cancelled.
bool askExportTarget(const CRhinoDoc& doc, ExportOptions& options);

// Collects the objects of the selected layers and of their visible sublayers.
struct LayerTreeCollector {
  int maxDepth = 2147483647;
  bool visibleOnly = true;
  bool collectChildrenOfCollected = true;
  std::set<int> collected;

  void collectTopLevel(CRhinoDoc& doc, ExportOptions& options);
  void collectChildren(CRhinoDoc& doc, CRhinoLayerTable& table, int layerIndex, int parentIndex, int depth,
                       ExportOptions& options);
  void collectLayerObjects(CRhinoDoc& doc, int layerIndex, ExportOptions& options);
};

// The file dialog's default name: the document file's stem with ".ruzev"; empty for a document
// never saved.
std::wstring defaultExportFileName(const CRhinoDoc& doc);
