/*
 * Exports a Rhino document into a ".ruzev" archive by building a taskflow graph on the UI thread
 * and running it on worker threads. Each layer node (TfNode) owns a graph that runs begin, serial
 * chain steps and child modules, and end. A merged node writes every unit through one shared
 * session in that serial chain. A non-merged node runs each unit as a parallel task with its own
 * session and folder, and all of these precede the node's end. After the graph, the thumbnail and
 * groupInfo.json are written and the folder is packed. Scope-exit actions remove the work folder
 * and restore the library's live mode however the export ends.
 */
#include "nimbRhinoExporterTf.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "blockExpansion.h"
#include "exportVariants.h"
#include "failureBoundary.h"
#include "localTime.h"
#include "nimbArchiveCompressor.h"
#include "nimbLog.h"
#include "nimbRhVisitor.h"
#include "nimbRhinoObjectHandler.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "progressCallback.h"
#include "textConvert.h"
#include "uiThread.h"
#include "uiWait.h"
#include "viewThumbnail.h"

namespace fs = std::filesystem;

namespace {

ON_UUID newId() {
  ON_UUID id;
  ON_CreateUuid(id);
  return id;
}

// hardware_concurrency may report 0 when it cannot tell, so at least one worker is kept.
std::size_t workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// A steady clock, so a change to the wall clock during the export cannot make the timings
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A session from its export start to its export end, the instance handler's pass inside it.
void startSession(NimbRhinoExporterTf::NimbRhinoExporterSub& exporter) {
  // The session is opened before the instance handler's pass begins and closed after it ends, so
  // the handler always works inside an open session.
  ExportStart(exporter.session);
  exporter.instanceHandler->beginExport();
}

void endSession(NimbRhinoExporterTf::NimbRhinoExporterSub& exporter) {
  exporter.instanceHandler->endExport();
  ExportEnd(exporter.session);
}

// Ends a merged node's session, saves it into the node's folder and takes its box.
void saveMergedSession(NimbRhinoExporterTf::TfNode& node) {
  endSession(*node.merged);
  // Each save gets a fresh id as its productId, so no two saved sessions share one.
  node.merged->saveTo(node.folder, newId());
  // The box is copied only after the session has ended, when everything it wrote is counted.
  node.group->box = node.merged->box;
}

// Makes the work folder; a folder of that name that is already there (another export to the
// same target within the same second, or a folder of the user's) is never reused or removed:
// the name then gets "-1", "-2", ...
fs::path createWorkFolder(const std::wstring& base) {
  const std::string text = wideToUtf8(base);
  // For example, if "X" exists and "X-1" is free, the loop returns "X-1". An existing folder makes
  // create_directory return false with no error, so only a real failure throws.
  for (int n = 0; n < 1000; ++n) {
    fs::path candidate(n == 0 ? text : fmt::format("{}-{}", text, n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec)
      throw std::runtime_error(fmt::format("Cannot create the work folder {}: {}", candidate.string(), ec.message()));
  }
  // Reached only when "X" and "X-1" through "X-999" all exist.
  throw std::runtime_error(fmt::format("No free work folder name beside {}", text));
}

}  // namespace

NimbRhinoExporterTf::NimbRhinoExporterTf(CRhinoDoc* document, std::wstring workFolder)
    : workDir(std::move(workFolder)), doc(document) {}

NimbRhinoExporterTf::~NimbRhinoExporterTf() = default;

void TextureCopyFailures::add(std::string path) {
  std::lock_guard lock(mutex);
  // A set, so a texture that several units fail to copy is reported once; the lock is needed
  // because units on different workers add at once.
  failed.insert(std::move(path));
}

std::vector<std::string> TextureCopyFailures::paths() const {
  std::lock_guard lock(mutex);
  return {failed.begin(), failed.end()};
}

std::wstring NimbRhinoExporterTf::workFolderFor(const std::wstring& target, std::time_t time) {
  const fs::path path(wideToUtf8(target));
  SYSTEMTIME local{};
  localSystemTime(time, local);
  // Year in four digits, then month, day, hour, minute and second in two digits each, joined by
  // hyphens and appended to the stem with no separator.
  const std::string stamp = fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", local.wYear, local.wMonth, local.wDay,
                                        local.wHour, local.wMinute, local.wSecond);
  return utf8ToWide((path.parent_path() / path.stem()).string() + stamp);
}

int NimbRhinoExporterTf::maxDepth() const {
  // A non-merged export folds one level less: depth 2 gives 1 here, merged depth 2 gives 2. The
  // value only goes to findSceneNode.
  return context->options.merged ? context->options.depth : context->options.depth - 1;
}

std::wstring NimbRhinoExporterTf::unitFolder(const ON_UUID& id) const {
  // Every unit and every non-root layer node gets its own folder under the work folder, named by
  // its id.
  return utf8ToWide((fs::path(wideToUtf8(workDir)) / formatUuid(id)).string());
}

ExportOutcome NimbRhinoExporterTf::exportToRuzev(const ExportOptions& options) {
  requireUiThread(UiOperation::exportRun);
  ExportOutcome outcome;
  runGuardedWith([&] { runExport(options, outcome); },
                 [&outcome](const char* reason) {
                   // A null reason, such as an exception with no message, still leaves a readable
                   // cause in the outcome.
                   const char* cause = reason != nullptr ? reason : "Unexpected exception!";
                   NIMB_LOG_ERROR("Export failed: {}", cause);
                   // The outcome starts as Failed, and this sets it again so a throw after partial
                   // progress cannot leave another state.
                   outcome.state = ExportOutcome::State::Failed;
                   outcome.cause = cause;
                 });
  return outcome;
}

void NimbRhinoExporterTf::runExport(const ExportOptions& options, ExportOutcome& outcome) {
  // Computed before the work folder exists; createWorkFolder may still add a numeric suffix to it.
  const std::wstring base = workFolderFor(options.filePath, std::time(nullptr));
  context = std::make_shared<NimbRhinoExportContext>(doc, options);
  NIMB_LOG_INFO("ExportMode:{}, ObjectSelection:{}", context->options.mode, context->options.objects.size());

  int exportMode = 0;
  // The library is kept out of live mode for the whole export, and the scope-exit action below
  // restores mode 1 on every path, including a throw.
  SetSyncMode(&exportMode);
  ScopeExitAction syncModeBack([] {
    int liveMode = 1;
    SetSyncMode(&liveMode);
  });
  progress = makeMeter(doc);
  ProgressMeterScope meter(*progress, context->options.objects.size(),
                           chineseOr(L"正在导出物体", L"Exporting objects..."));
  // Declared after the meter and the library's mode, so that however the export ends the work
  // folder is gone before the meter ends and the library is back in live mode last: whoever
  // watches the meter or the mode finds the export's traces already cleared.
  workDir = utf8ToWide(createWorkFolder(base).string());
  // The scope-exit action runs on success, cancel and failure alike, so no work folder outlives
  // the export.
  ScopeExitAction workFolderGone([this] { removeWorkFolder(); });

  buildRootNode();
  blockLimit = blockBound(kExportMemoryCost);
  blockSizes = std::make_unique<BlockWalkSizer>(doc, ON::mesh_type::render_mesh, nimbvisit::definitionMemberVisible);
  blockMeshes = std::make_unique<BlockMeshCheck>(doc, nimbvisit::definitionMemberVisible);
  collectExportObjects();
  // Definition sizes are needed only while the graph is built; the per-definition mesh checks in
  // blockMeshes stay for the workers.
  blockSizes.reset();

  const auto unitsStart = std::chrono::steady_clock::now();
  const bool cancelled = runTaskGraph();
  outcome.unitSeconds = secondsSince(unitsStart);
  if (cancelled) {
    outcome.state = ExportOutcome::State::Cancelled;
    // A cancelled export skips the index and packing; the scope exits still remove the folder, and
    // the target is untouched.
    return;
  }

  writeThumbnailAndIndex();
  // The units' meter ends before packing, which shows a meter of its own.
  meter.end();
  packArchive(context->options.filePath, outcome);
  // Read after packing, since every unit task that could add a failure has finished by then.
  outcome.texturesNotCopied = textureFailures.paths();
  outcome.state = ExportOutcome::State::Succeeded;
}

void NimbRhinoExporterTf::buildRootNode() {
  root = makeTfNode(std::make_shared<GroupNode>(uuidToUtf8(newId()), "Default Group", std::string()));
  TfNode* r = root.get();
  // Only a merged export at depth 0 writes everything through one session owned by the root,
  // opened and closed by these two tasks.
  if (context->options.merged && context->options.depth == 0) {
    r->folder = workDir;
    r->merged = makeMergedExporter(workDir);
    r->last = r->graph.emplace([r] { beginRootSession(*r); });
    r->end = r->graph.emplace([r] { endRootSession(*r); });
  } else {
    // Placeholders are empty tasks, so child modules and chain steps can still be linked between
    // last and end.
    r->last = r->graph.placeholder();
    r->end = r->graph.placeholder();
  }
  // This edge keeps begin before end even when nothing is ever added between them.
  r->last.precede(r->end);
}

void NimbRhinoExporterTf::collectExportObjects() {
  requireUiThread(UiOperation::exportScan);
  std::set<int> groups;
  switch (context->options.mode) {
    case ExportMode::ByDoc: {
      CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects,
                              CRhinoObjectIterator::active_and_reference_objects);
      // ByDoc also takes locked and reference-layer objects, not only normal ones.
      for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) classifyExportObject(*o, groups);
      break;
    }
    case ExportMode::ByLayerSelection:
    case ExportMode::ByObjectSelection:
      for (CRhinoObject* o : context->options.objects) classifyExportObject(*o, groups);
      break;
    // Any other mode adds nothing, so the graph keeps only the root's two tasks.
    default:
      break;
  }
  // Groups are added after all ungrouped objects, so group units get later sequence numbers. The
  // set gives each group one unit in index order, however many members led to it.
  for (int g : groups) addGroupTask(*doc->GroupTable()[g]);
}

bool NimbRhinoExporterTf::runTaskGraph() {
  bool cancelled = false;
  tf::Executor executor(workers != 0 ? workers : workerCount());
  tf::Future<void> run = executor.run(root->graph);
  // The UI thread keeps polling the meter while the workers run; cancel is requested only once.
  waitInUiSlices(run, [&] {
    progress->refresh();
    if (!cancelled && progress->isCancelled()) {
      run.cancel();
      cancelled = true;
    }
  });
  // A unit that failed stops the export: an archive without it would be a wrong model.
  run.get();
  return cancelled;
}

void NimbRhinoExporterTf::writeThumbnailAndIndex() const {
  requireUiThread(UiOperation::exportIndex);
  const fs::path work(wideToUtf8(workDir));
  const std::wstring icon = utf8ToWide((work / "icon.png").string());
  if (CRhinoView* view = thumbnailView(*doc)) {
    if (!saveViewThumbnail(*view, icon.c_str())) NIMB_LOG_WARN("The thumbnail could not be written");
  } else {
    NIMB_LOG_WARN("No active view: the archive has no thumbnail");
  }
  // The index is skipped when the graph produced neither layer nodes nor units on the root.
  if (!root->children.empty() || !root->models.empty()) {
    if (!root->models.empty())
      NIMB_LOG_WARN("{} units lie outside the exported layers and are not indexed", root->models.size());
    writeGroupInfo(utf8ToWide((work / "groupInfo.json").string()));
  }
}

void NimbRhinoExporterTf::packArchive(const std::wstring& target, ExportOutcome& outcome) {
  const auto packStart = std::chrono::steady_clock::now();
  // Throwing turns a failed pack into a Failed outcome; packSeconds is then left at 0.
  if (!compressTo(target)) throw std::runtime_error("The archive could not be written (see the log)");
  outcome.packSeconds = secondsSince(packStart);
  NIMB_LOG_INFO("Export written: units {:.3f} s, archive {:.3f} s", outcome.unitSeconds, outcome.packSeconds);
}

void NimbRhinoExporterTf::removeWorkFolder() const {
  std::error_code ec;
  fs::remove_all(fs::path(wideToUtf8(workDir)), ec);
  // Only logged, never thrown, because this runs from a scope-exit action that may be running
  // while another exception unwinds.
  if (ec) NIMB_LOG_WARN("{}", ec.message());
}

std::shared_ptr<NimbRhinoExporterTf::TfNode> NimbRhinoExporterTf::makeTfNode(std::shared_ptr<GroupNode> group) {
  auto node = std::make_shared<TfNode>();
  node->group = std::move(group);
  return node;
}

std::shared_ptr<NimbRhinoExporterTf::NimbRhinoExporterMerged> NimbRhinoExporterTf::makeMergedExporter(
    const std::wstring& folder) {
  return std::make_shared<NimbRhinoExporterMerged>(doc, folder, textureFailures);
}

std::shared_ptr<NimbRhinoExporterTf::TfNode> NimbRhinoExporterTf::getTfNode(const CRhinoLayer& layer) {
  std::shared_ptr<NimbSceneNode> scene = context->findSceneNode(layer, maxDepth());
  // Objects with no scene node go straight onto the root.
  if (!scene) return root;
  // Memoized by scene id, so every layer folded into the same scene node shares one TfNode.
  if (auto found = tfNodes.find(scene->id); found != tfNodes.end()) return found->second;

  std::shared_ptr<TfNode> parent = root;
  std::string parentId = root->group->id;
  if (auto p = context->nodesByLayerIndex.find(scene->parentLayerIndex); p != context->nodesByLayerIndex.end()) {
    // Recurses up the layer tree first, so a parent's module is linked into its own parent before
    // this child is linked into it.
    parent = getTfNode((*context->layers)[scene->parentLayerIndex]);
    parentId = uuidToUtf8(p->second->id);
  }
  auto node = makeTfNode(std::make_shared<GroupNode>(uuidToUtf8(scene->id), scene->name, parentId));
  node->folder = unitFolder(scene->id);
  if (context->options.merged) node->merged = makeMergedExporter(node->folder);
  parent->children.push_back(node);

  TfNode* n = node.get();
  n->last = n->graph.emplace([n] { beginTfNode(*n); });
  n->end = n->graph.emplace([n] { endTfNode(*n); });

  // The child's whole graph becomes one task in the parent's serial chain, after the parent's
  // current last task and before its end. Sibling layer nodes therefore run one after another, in
  // the order they were first met.
  tf::Task module = parent->graph.composed_of(n->graph);
  parent->last.precede(module);
  module.precede(parent->end);
  // Chain steps the parent gets later will run after this child's module.
  parent->last = module;
  tfNodes[scene->id] = node;
  return node;
}

NimbRhinoExporterTf::UnitTask NimbRhinoExporterTf::makeUnitTask(TfNode& node, const ON_UUID& id,
                                                                const ON_wString& name) {
  // Models are pushed in completion order under a mutex, so this counter keeps the order in which
  // units were added.
  return UnitTask{&node, id, onWStringToUtf8(name), unitFolder(id), unitSequence++};
}

void NimbRhinoExporterTf::addChainStep(TfNode& node, std::function<void()> step) {
  tf::Task task = node.graph.emplace(std::move(step));
  // Linked after the node's last task, so a merged node's steps run one at a time through its one
  // session.
  node.last.precede(task);
  task.precede(node.end);
  node.last = task;
}

void NimbRhinoExporterTf::addUnitTask(TfNode& node, std::function<void()> task) {
  // No predecessor: unit tasks of a node start together when its module starts, and its end waits
  // for all of them.
  node.graph.emplace(std::move(task)).precede(node.end);
}

// A unit goes into its layer node's one session when that node is merged (a step of the node's
// chain), else into a session and folder of its own (a task of its own).
void NimbRhinoExporterTf::addObjectTask(const CRhinoObject& object) {
  TfNode& node = *getTfNode(object.ObjectLayer());
  const CRhinoObject* o = &object;
  if (node.merged) {
    // Only pointers are captured; the object and node must outlive the graph's run.
    addChainStep(node, [this, n = &node, o] { mergedObjectStep(*n, *o); });
  } else {
    addUnitTask(node,
                [this, unit = makeUnitTask(node, object.Id(), object.Name()), o] { runObjectExportTask(unit, *o); });
  }
}

void NimbRhinoExporterTf::addInstanceTask(const CRhinoObject& object) {
  TfNode& node = *getTfNode(object.ObjectLayer());
  const CRhinoObject* o = &object;
  if (node.merged) {
    addChainStep(node, [this, n = &node, o] { mergedInstanceStep(*n, *o); });
  } else {
    addUnitTask(node,
                [this, unit = makeUnitTask(node, object.Id(), object.Name()), o] { runInstanceExportTask(unit, *o); });
  }
}

void NimbRhinoExporterTf::addGroupTask(const CRhinoGroup& group) {
  const auto members = visibleGroupMembers(group);
  // A group with no visible member adds no unit and no meter step.
  if (members.empty()) return;
  // Every member's block is checked now on the UI thread, so a refused block fails the export
  // before any worker starts.
  for (const CRhinoObject* member : members) refuseOversizedBlock(*member);
  // The whole group goes to the layer node of its first visible member.
  TfNode& node = *getTfNode(members.front()->ObjectLayer());
  const CRhinoGroup* g = &group;
  // The meter advances by the member count, matching the objects counted at the start.
  const int count = static_cast<int>(members.size());
  if (node.merged) {
    addChainStep(node, [this, n = &node, g, count] { mergedGroupStep(*n, *g, count); });
  } else {
    addUnitTask(node, [this, unit = makeUnitTask(node, group.Id(), group.Name()), g, count] {
      runGroupExportTask(unit, *g, count);
    });
  }
}

void NimbRhinoExporterTf::classifyExportObject(const CRhinoObject& object, std::set<int>& groups) {
  if (!isExportRenderable(object)) return;
  // The dialog counts objects of which only components are selected; so does the exporter.
  if (context->options.mode == ExportMode::ByObjectSelection && object.IsSelected(true) == 0) return;
  const int g = object.Attributes().TopGroup();
  // An object in no group becomes its own unit; a grouped one is deferred until its group becomes
  // one unit.
  if (g == -1) {
    if (object.ObjectType() == ON::object_type::instance_reference) {
      refuseOversizedBlock(object);
      addInstanceTask(object);
    } else {
      addObjectTask(object);
    }
    return;
  }
  const CRhinoGroup* group = doc->GroupTable()[g];
  // Members of a deleted or hidden group are dropped along with the group.
  if (group == nullptr || group->IsDeleted() || group->IsHidden()) return;
  groups.insert(g);
}

void NimbRhinoExporterTf::refuseOversizedBlock(const CRhinoObject& object) {
  const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(&object);
  const CRhinoInstanceDefinition* definition = reference != nullptr ? reference->InstanceDefinition() : nullptr;
  // Anything other than a block reference with a definition passes unchecked.
  if (definition == nullptr) return;
  // Sized once per definition however many references it has: the sizer keeps every size.
  const BlockWalkSize& size = blockSizes->sizeOf(*definition);
  if (const BlockRefusal refusal = blockRefusal(size, blockLimit); refusal != BlockRefusal::kNone) {
    refuseBlock(*definition, size, refusal);
  }
  // Blocks whose size depends on meshes not made yet are left for the workers to check again.
  if (blockNeedsMeshSizing(size)) blockMeshes->add(*definition);
}

void NimbRhinoExporterTf::refuseOversizedMeshes(const CRhinoObject& object) const {
  const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(&object);
  const CRhinoInstanceDefinition* definition = reference != nullptr ? reference->InstanceDefinition() : nullptr;
  // Null before an export has run; an object that is no block reference passes.
  if (definition == nullptr || blockMeshes == nullptr) return;
  // The first unit to ask makes the meshes and counts them; the others wait for its answer.
  const BlockWalkSize* size = blockMeshes->meshSize(*definition);
  // A null size means this definition was not registered for mesh sizing.
  if (size == nullptr) return;
  if (const BlockRefusal refusal = blockRefusal(*size, blockLimit); refusal != BlockRefusal::kNone) {
    refuseBlock(*definition, *size, refusal);
  }
}

void NimbRhinoExporterTf::refuseOversizedMeshes(const CRhinoGroup& group) const {
  // Most exports size no block by its meshes: the group's members are then not listed once more.
  if (blockMeshes == nullptr || blockMeshes->empty()) return;
  for (const CRhinoObject* member : visibleGroupMembers(group)) refuseOversizedMeshes(*member);
}

void NimbRhinoExporterTf::refuseBlock(const CRhinoInstanceDefinition& definition, const BlockWalkSize& size,
                                      BlockRefusal refusal) const {
  NIMB_LOG_WARN(
      "Block definition {} not exported: {}, {} objects, {} meshes, {} vertices, {} triangles placed "
      "out{}, about {} bytes",
      formatUuid(definition.Id()),
      size.endless ? std::string("a walk without end") : fmt::format("{} visits", size.visits), size.objects,
      size.meshes, size.vertices, size.triangles, size.unmeshed ? " (meshes not all made yet)" : "",
      estimatedMeshBytes(size, blockLimit.cost));
  // The log holds the numbers; the thrown text is the user-facing cause that exportToRuzev puts in
  // the outcome.
  throw std::runtime_error(wideToUtf8(blockNotExportedCause(blockDisplayName(definition), size, blockLimit, refusal)));
}

void NimbRhinoExporterTf::beginRootSession(TfNode& root) { startSession(*root.merged); }

void NimbRhinoExporterTf::endRootSession(TfNode& root) {
  saveMergedSession(root);
  root.group->setTranslationFromBox();
}

void NimbRhinoExporterTf::beginTfNode(TfNode& node) {
  if (node.merged) startSession(*node.merged);
}

void NimbRhinoExporterTf::endTfNode(TfNode& node) {
  if (node.merged) {
    saveMergedSession(node);
  } else {
    ON_BoundingBox box;
    // Unit tasks all precede end, so models is complete here and needs no lock.
    for (const auto& model : node.models) box.Union(model->box);
    node.group->box = box;
  }
  // Each child's module precedes this node's end, so every child box is final before it is merged
  // in.
  for (const auto& child : node.children) node.group->box.Union(child->group->box);
  node.group->setTranslationFromBox();
}

void NimbRhinoExporterTf::mergedObjectStep(TfNode& node, const CRhinoObject& object) {
  node.merged->exportObject(object);
  progress->step(1);
}

void NimbRhinoExporterTf::mergedInstanceStep(TfNode& node, const CRhinoObject& reference) {
  refuseOversizedMeshes(reference);
  node.merged->exportInstance(reference);
  progress->step(1);
}

void NimbRhinoExporterTf::mergedGroupStep(TfNode& node, const CRhinoGroup& group, int count) {
  refuseOversizedMeshes(group);
  node.merged->exportGroup(group);
  progress->step(count);
}

void NimbRhinoExporterTf::runObjectExportTask(const UnitTask& unit, const CRhinoObject& object) {
  runUnit(unit, 1, [&object](NimbRhinoExporterSub& exporter) { exporter.exportObject(object); });
}

void NimbRhinoExporterTf::runInstanceExportTask(const UnitTask& unit, const CRhinoObject& reference) {
  refuseOversizedMeshes(reference);
  runUnit(
      unit, 1, [&reference](NimbRhinoExporterSub& exporter) { exporter.exportInstance(reference); },
      [&reference](NimbRhinoExporterSub& exporter, GroupNode& entry) {
        entry.autoAlignToWorld = false;
        // Only instance references reach here, so the cast does not yield null. The transform is
        // split into the entry in renderer centimetres, and the entry is not auto-aligned.
        const ON_Xform xform = exporter.instanceHandler->instanceTransform(*CRhinoInstanceObject::Cast(&reference));
        decomposeInstanceTransform(xform, exporter.centimetersPerUnit(), entry);
      });
}

void NimbRhinoExporterTf::runGroupExportTask(const UnitTask& unit, const CRhinoGroup& group, int count) {
  refuseOversizedMeshes(group);
  runUnit(unit, count, [&group](NimbRhinoExporterSub& exporter) { exporter.exportGroup(group); });
}

void NimbRhinoExporterTf::runUnit(const UnitTask& unit, int count,
                                  const std::function<void(NimbRhinoExporterSub&)>& write,
                                  const std::function<void(NimbRhinoExporterSub&, GroupNode&)>& finish) {
  // Each unit has its own session, so no two workers ever share an exporter.
  NimbRhinoExporterSub exporter(doc, unit.folder, textureFailures);
  startSession(exporter);
  write(exporter);
  endSession(exporter);
  exporter.saveTo(unit.folder, newId());
  // The entry's parent is the layer node's group, which ties the unit to its place in the index.
  auto entry = makeGroupNode(uuidToUtf8(unit.id), unit.title, unit.node->group->id, exporter.box);
  if (finish) finish(exporter, *entry);
  entry->sequence = unit.sequence;
  {
    // Units of the same node finish on different workers at once.
    std::lock_guard lock(unit.node->mutex);
    unit.node->models.push_back(entry);
  }
  progress->step(count);
}

bool NimbRhinoExporterTf::compressTo(const std::wstring& target) {
  // Paths go to the file system as UTF-8, the form every name here is stored in.
  return compressFolderTo(doc, sevenZipLibraryPath(), fs::path(wideToUtf8(workDir)), progress,
                          fs::path(wideToUtf8(target)));
}
