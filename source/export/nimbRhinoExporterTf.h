// The exporter that turns the export dialog's options into a ".ruzev" archive for one document.
//
// exportToRuzev runs on the user-interface thread: it makes a work folder beside the target,
// builds a task graph whose nodes follow the layer tree folded to the chosen depth, runs it on
// worker threads (every unit, or every merged layer node, writes its own renderer session into
// its own folder), adds the view thumbnail and the index "groupInfo.json", packs the folder into
// the target and removes the work folder. The target is replaced only when every step succeeded.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "blockExpansion.h"
#include "exportFilter.h"
#include "nimbRhinoExportContext.h"
#include "nimbRhinoExporter.h"
#include "nimbTaskflow.h"
#include "progressCallback.h"

// The texture files an export had to leave out (gone, unreadable or not a regular file), gathered
// from every unit's task so the user is told once, after the export, which pictures are missing.
class TextureCopyFailures {
 public:
  void add(std::string path);
  // Each path once, sorted, so the same document gives the same message.
  std::vector<std::string> paths() const;

 private:
  mutable std::mutex mutex;
  std::set<std::string> failed;
};

// What an export came to.
struct ExportOutcome {
  enum class State { Succeeded, Failed, Cancelled };
  State state = State::Failed;
  std::string cause;                           // for a failure: what went wrong (also logged)
  double unitSeconds = 0.0;                    // writing the units (the task graph's run)
  double packSeconds = 0.0;                    // packing the archive
  std::vector<std::string> texturesNotCopied;  // texture files left out of the archive (UTF-8 paths)
  bool succeeded() const { return state == State::Succeeded; }
};

class NimbRhinoExporterTf {
 public:
  // The exporter of one non-merged unit: one session, the box of what it exported.
  class NimbRhinoExporterSub : public NimbRhinoExporterImpl {
   public:
    // Opens the session (throws when the library gives none) and makes the handlers; the
    // collected textures go to unitFolder's "textures"; those that cannot be copied are told to
    // `failures`.
    NimbRhinoExporterSub(CRhinoDoc* doc, const std::wstring& unitFolder, TextureCopyFailures& failures);
    ~NimbRhinoExporterSub() override;
    NimbRhinoExporterSub(const NimbRhinoExporterSub&) = delete;
    NimbRhinoExporterSub& operator=(const NimbRhinoExporterSub&) = delete;

    void exportObject(const CRhinoObject& object) override;
    void exportInstance(const CRhinoObject& reference) override;
    void exportGroup(const CRhinoGroup& group) override;
    void addMaterial(const CRhRdkMaterial& material) override;
    void addTransformedMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material,
                            const ON_Xform& xform) override;
    void addMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material) override;
    std::wstring_view getMaterialId(const CRhRdkMaterial* material) override;

    // One node named by the object's id holding its render meshes.
    void writeObjectNode(const CRhinoObject& object);
    // Renderer centimetres per model unit.
    float centimetersPerUnit() const;
    // Writes "info.json" (productId), "1.nimbMesh" and "nimbmaterial.xml" into the folder.
    // Throws when a file did not reach the disk.
    void saveTo(const std::wstring& folder, const ON_UUID& productId);

    ON_BoundingBox box;  // union of the world boxes of what was exported
  };

  // The exporter of a merged layer node: repeated block references become duplicates.
  class NimbRhinoExporterMerged : public NimbRhinoExporterSub {
   public:
    NimbRhinoExporterMerged(CRhinoDoc* doc, const std::wstring& unitFolder, TextureCopyFailures& failures);
  };

  struct TfNode {
    tf::Taskflow graph;
    tf::Task end;
    tf::Task last;
    std::mutex mutex;  // guards models
    std::wstring folder;
    std::shared_ptr<NimbRhinoExporterMerged> merged;
    std::vector<std::shared_ptr<GroupNode>> models;
    std::vector<std::shared_ptr<TfNode>> children;
    std::shared_ptr<GroupNode> group;
  };

  // doc is not owned. exportToRuzev works out its own work folder; one given here is what
  // compressTo packs until then.
  explicit NimbRhinoExporterTf(CRhinoDoc* doc, std::wstring workFolder = {});
  ~NimbRhinoExporterTf();
  NimbRhinoExporterTf(const NimbRhinoExporterTf&) = delete;
  NimbRhinoExporterTf& operator=(const NimbRhinoExporterTf&) = delete;

  // The whole export. Any failure is logged, leaves the target as it was and removes the work
  // folder; the outcome tells the caller.
  ExportOutcome exportToRuzev(const ExportOptions& options);

  // Threads that write the units; 0: one per hardware thread.
  std::size_t workers = 0;
  // Makes the meter that shows the units being written and is asked whether the user cancelled
  // them: the document's status-bar meter, unless the caller follows the export another way.
  // (The packing shows a status-bar meter of its own.)
  std::function<std::unique_ptr<ProgressCallback>(CRhinoDoc*)> makeMeter = [](CRhinoDoc* document) {
    return std::unique_ptr<ProgressCallback>(makeRhinoProgressCallback(document));
  };

  // Packs the work folder into the target; false (logged) when the target was not replaced.
  bool compressTo(const std::wstring& target);
  // Writes the index of the node tree.
  void writeGroupInfo(const std::wstring& path) const;

  // The work folder's base name for a target and a time: the target's folder and stem with the
  // local time appended ("model2025-10-29-14-51-09").
  static std::wstring workFolderFor(const std::wstring& target, std::time_t time);

 private:
  // What a unit's own task needs, fixed while the graph is built on the user-interface thread.
  struct UnitTask {
    TfNode* node;          // the layer node whose models the unit's entry joins
    ON_UUID id;            // the object's, reference's or group's id
    std::string title;     // its name, for the index
    std::wstring folder;   // W/<id>
    std::size_t sequence;  // order in which units were added
  };

  // The stages of exportToRuzev, in order; a stage that fails throws.
  void runExport(const ExportOptions& options, ExportOutcome& outcome);
  void buildRootNode();
  void collectExportObjects();
  // Runs the graph while the user-interface thread keeps the meter and Rhino alive; true when
  // the user cancelled it. A failed task's exception is rethrown.
  bool runTaskGraph();
  void writeThumbnailAndIndex() const;
  void packArchive(const std::wstring& target, ExportOutcome& outcome);
  void removeWorkFolder() const;

  // Building the graph (user-interface thread).
  std::shared_ptr<TfNode> makeTfNode(std::shared_ptr<GroupNode> group);
  std::shared_ptr<TfNode> getTfNode(const CRhinoLayer& layer);
  std::shared_ptr<NimbRhinoExporterMerged> makeMergedExporter(const std::wstring& folder);
  std::wstring unitFolder(const ON_UUID& id) const;
  void classifyExportObject(const CRhinoObject& object, std::set<int>& groups);
  // Throws, naming the block, when the object is a block reference whose definition is refused
  // (blockRefusal) by what the document holds: it contains itself, or its nested blocks placed out
  // need more memory than the machine can give or more visits than a minute's walk, or it holds
  // more objects than the user's setting allows. The export would walk and write every copy. A
  // nested block whose members are not all meshed yet is left to its units to size by its meshes.
  void refuseOversizedBlock(const CRhinoObject& object);
  void addObjectTask(const CRhinoObject& object);
  void addInstanceTask(const CRhinoObject& object);
  void addGroupTask(const CRhinoGroup& group);
  UnitTask makeUnitTask(TfNode& node, const ON_UUID& id, const ON_wString& name);
  static void addChainStep(TfNode& node, std::function<void()> step);
  static void addUnitTask(TfNode& node, std::function<void()> task);
  int maxDepth() const;

  // Throws, naming the block, when the object is a block reference whose definition, sized by the
  // meshes its walk makes (on the worker that is to walk it), needs more memory than the machine
  // can give. Worker threads, before the walk.
  void refuseOversizedMeshes(const CRhinoObject& object) const;
  // The same for every member a group unit writes.
  void refuseOversizedMeshes(const CRhinoGroup& group) const;
  [[noreturn]] void refuseBlock(const CRhinoInstanceDefinition& definition, const BlockWalkSize& size,
                                BlockRefusal refusal) const;

  // The task bodies (worker threads).
  static void beginRootSession(TfNode& root);
  static void endRootSession(TfNode& root);
  static void beginTfNode(TfNode& node);
  static void endTfNode(TfNode& node);
  void mergedObjectStep(TfNode& node, const CRhinoObject& object);
  void mergedInstanceStep(TfNode& node, const CRhinoObject& reference);
  void mergedGroupStep(TfNode& node, const CRhinoGroup& group, int count);
  void runObjectExportTask(const UnitTask& unit, const CRhinoObject& object);
  void runInstanceExportTask(const UnitTask& unit, const CRhinoObject& reference);
  void runGroupExportTask(const UnitTask& unit, const CRhinoGroup& group, int count);
  // What every unit task does around its own writing: one session from start to saved files,
  // the unit's entry among the node's models, the meter's step.
  void runUnit(const UnitTask& unit, int count, const std::function<void(NimbRhinoExporterSub&)>& write,
               const std::function<void(NimbRhinoExporterSub&, GroupNode&)>& finish = {});

  std::shared_ptr<TfNode> root;
  std::map<ON_UUID, std::shared_ptr<TfNode>, NimbUuidLess> tfNodes;
  std::wstring workDir;
  std::shared_ptr<NimbRhinoExportContext> context;
  CRhinoDoc* doc;
  std::unique_ptr<ProgressCallback> progress;
  std::size_t unitSequence = 0;  // order in which units were added
  TextureCopyFailures textureFailures;
  BlockBound blockLimit;                        // read when an export starts
  std::unique_ptr<BlockWalkSizer> blockSizes;   // the document's block walks, sized while the graph is built
  std::unique_ptr<BlockMeshCheck> blockMeshes;  // those the units size again by their meshes
};
