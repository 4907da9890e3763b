#include "nimbRhinoExporterTf.h"

#include <fmt/chrono.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "exportVariants.h"
#include "nimbArchiveCompressor.h"
#include "nimbLog.h"
#include "nimbRhinoObjectHandler.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "progressCallback.h"
#include "textConvert.h"
#include "uiWait.h"
#include "viewThumbnail.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

ON_UUID newId() {
  ON_UUID id;
  ON_CreateUuid(id);
  return id;
}

std::size_t workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Makes the work folder; a folder of that name that is already there (another export to the
// same target within the same second, or a folder of the user's) is never reused or removed:
// the name then gets "-1", "-2", ...
fs::path createWorkFolder(const std::wstring& base) {
  const std::string text = wideToUtf8(base);
  for (int n = 0; n < 1000; ++n) {
    fs::path candidate(n == 0 ? text : fmt::format("{}-{}", text, n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec)
      throw std::runtime_error(fmt::format("Cannot create the work folder {}: {}", candidate.string(), ec.message()));
  }
  throw std::runtime_error(fmt::format("No free work folder name beside {}", text));
}

json modelEntry(const GroupNode& node) {
  json entry;
  entry["autoAlignToWorld"] = node.autoAlignToWorld;
  entry["id"] = node.id;
  entry["parent"] = node.parent;
  entry["title"] = node.title;
  json transform;
  json rotation;
  rotation["w"] = static_cast<double>(node.rotation[0]);
  rotation["x"] = static_cast<double>(node.rotation[1]);
  rotation["y"] = static_cast<double>(node.rotation[2]);
  rotation["z"] = static_cast<double>(node.rotation[3]);
  transform["rotation"] = rotation;
  writeVector3(node.scale3D, transform["scale3D"]);
  writeVector3(node.translation, transform["translation"]);
  entry["transform"] = transform;
  return entry;
}

json groupEntry(const GroupNode& node) { return json{{"id", node.id}, {"parent", node.parent}, {"title", node.title}}; }

void appendNode(const NimbRhinoExporterTf::TfNode& node, json& index) {
  for (const auto& child : node.children) {
    if (child->merged) {
      index["models"].push_back(modelEntry(*child->group));
      continue;
    }
    index["groups"].push_back(groupEntry(*child->group));
    appendNode(*child, index);
    // The units of a node run in parallel; listing them in the order they were added keeps the
    // index the same from one export of a document to the next.
    std::vector<std::shared_ptr<GroupNode>> models = child->models;
    std::stable_sort(models.begin(), models.end(),
                     [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
    for (const auto& model : models) index["models"].push_back(modelEntry(*model));
  }
}

}  // namespace

NimbRhinoExporterTf::NimbRhinoExporterTf(CRhinoDoc* document, std::wstring workFolder)
    : workDir(std::move(workFolder)), doc(document) {}

NimbRhinoExporterTf::~NimbRhinoExporterTf() = default;

void TextureCopyFailures::add(std::string path) {
  std::lock_guard lock(mutex);
  failed.insert(std::move(path));
}

std::vector<std::string> TextureCopyFailures::paths() const {
  std::lock_guard lock(mutex);
  return {failed.begin(), failed.end()};
}

std::wstring NimbRhinoExporterTf::workFolderFor(const std::wstring& target, std::time_t time) {
  const fs::path path(wideToUtf8(target));
  const std::string stamp = fmt::format("{:%Y-%m-%d-%H-%M-%S}", fmt::localtime(time));
  return utf8ToWide((path.parent_path() / path.stem()).string() + stamp);
}

int NimbRhinoExporterTf::maxDepth() const {
  return context->options.merged ? context->options.depth : context->options.depth - 1;
}

std::wstring NimbRhinoExporterTf::unitFolder(const ON_UUID& id) const {
  return (fs::path(wideToUtf8(workDir)) / formatUuid(id)).wstring();
}

std::shared_ptr<NimbRhinoExporterTf::TfNode> NimbRhinoExporterTf::makeTfNode(std::shared_ptr<GroupNode> group) {
  auto node = std::make_shared<TfNode>();
  node->group = std::move(group);
  return node;
}

std::shared_ptr<NimbRhinoExporterTf::TfNode> NimbRhinoExporterTf::getTfNode(const CRhinoLayer& layer) {
  std::shared_ptr<NimbSceneNode> scene = context->findSceneNode(layer, maxDepth());
  if (!scene) return root;
  if (auto found = tfNodes.find(scene->id); found != tfNodes.end()) return found->second;

  std::shared_ptr<TfNode> parent = root;
  std::string parentId = root->group->id;
  if (auto p = context->nodesByLayerIndex.find(scene->parentLayerIndex); p != context->nodesByLayerIndex.end()) {
    parent = getTfNode((*context->layers)[scene->parentLayerIndex]);
    parentId = uuidToUtf8(p->second->id);
  }
  auto node = makeTfNode(std::make_shared<GroupNode>(uuidToUtf8(scene->id), scene->name, parentId));
  node->folder = unitFolder(scene->id);
  if (context->options.merged) {
    node->merged = std::make_shared<NimbRhinoExporterMerged>(doc, node->folder, textureFailures);
  }
  parent->children.push_back(node);

  TfNode* n = node.get();
  n->last = n->graph.emplace([n] {
    if (!n->merged) return;
    ExportStart(n->merged->session);
    n->merged->instanceHandler->beginExport();
  });
  n->end = n->graph.emplace([n] {
    if (n->merged) {
      n->merged->instanceHandler->endExport();
      ExportEnd(n->merged->session);
      n->merged->saveTo(n->folder, newId());
      n->group->box = n->merged->box;
    } else {
      ON_BoundingBox box;
      for (const auto& model : n->models) box.Union(model->box);
      n->group->box = box;
    }
    for (const auto& child : n->children) n->group->box.Union(child->group->box);
    n->group->setTranslationFromBox();
  });

  tf::Task module = parent->graph.composed_of(n->graph);
  parent->last.precede(module);
  module.precede(parent->end);
  parent->last = module;
  tfNodes[scene->id] = node;
  return node;
}

void NimbRhinoExporterTf::addUnitTask(const std::shared_ptr<TfNode>& node, const ON_UUID& id, int count,
                                      std::function<void(NimbRhinoExporterSub&)> write,
                                      std::function<void(NimbRhinoExporterSub&, GroupNode&)> finish) {
  TfNode* n = node.get();
  const std::wstring folder = unitFolder(id);
  const std::size_t sequence = unitSequence++;
  ProgressCallback* meter = progress.get();
  CRhinoDoc* document = doc;
  TextureCopyFailures* failures = &textureFailures;
  tf::Task task = n->graph.emplace([=] {
    NimbRhinoExporterSub exporter(document, folder, *failures);
    ExportStart(exporter.session);
    exporter.instanceHandler->beginExport();
    write(exporter);
    exporter.instanceHandler->endExport();
    ExportEnd(exporter.session);
    exporter.saveTo(folder, newId());
    auto entry = makeGroupNode(uuidToUtf8(id), std::string(), n->group->id, exporter.box);
    finish(exporter, *entry);
    entry->sequence = sequence;
    {
      std::lock_guard lock(n->mutex);
      n->models.push_back(entry);
    }
    meter->step(count);
  });
  task.precede(n->end);
}

void NimbRhinoExporterTf::addUnit(const std::shared_ptr<TfNode>& node, const ON_UUID& id, const ON_wString& name,
                                  int count, std::function<void(NimbRhinoExporterSub&)> write,
                                  std::function<void(NimbRhinoExporterSub&, GroupNode&)> finish) {
  if (node->merged) {
    // A step of the node's chain, written into the node's one session.
    TfNode* n = node.get();
    ProgressCallback* meter = progress.get();
    tf::Task step = n->graph.emplace([n, meter, count, write] {
      write(*n->merged);
      meter->step(count);
    });
    n->last.precede(step);
    step.precede(n->end);
    n->last = step;
    return;
  }
  const std::string title = onWStringToUtf8(name);
  addUnitTask(node, id, count, std::move(write), [title, finish](NimbRhinoExporterSub& e, GroupNode& entry) {
    entry.title = title;
    if (finish) finish(e, entry);
  });
}

void NimbRhinoExporterTf::addObjectTask(const CRhinoObject& object) {
  const CRhinoObject* o = &object;
  addUnit(getTfNode(object.ObjectLayer()), object.Id(), object.Name(), 1,
          [o](NimbRhinoExporterSub& e) { e.exportObject(*o); }, {});
}

void NimbRhinoExporterTf::addInstanceTask(const CRhinoObject& object) {
  const CRhinoObject* o = &object;
  addUnit(
      getTfNode(object.ObjectLayer()), object.Id(), object.Name(), 1,
      [o](NimbRhinoExporterSub& e) { e.exportInstance(*o); },
      [o](NimbRhinoExporterSub& e, GroupNode& entry) {
        entry.autoAlignToWorld = false;
        const ON_Xform xform = e.instanceHandler->instanceTransform(*CRhinoInstanceObject::Cast(o));
        decomposeInstanceTransform(xform, e.centimetersPerUnit(), entry);
      });
}

void NimbRhinoExporterTf::addGroupTask(const CRhinoGroup& group) {
  auto members = NimbRhinoGroupHandler::visibleMembers(group);
  if (members.empty()) return;
  const CRhinoGroup* g = &group;
  addUnit(getTfNode(members.front()->ObjectLayer()), group.Id(), group.Name(), static_cast<int>(members.size()),
          [g](NimbRhinoExporterSub& e) { e.exportGroup(*g); }, {});
}

void NimbRhinoExporterTf::classifyExportObject(const CRhinoObject& object, std::set<int>& groups) {
  if (!isExportRenderable(object)) return;
  // The dialog counts objects of which only components are selected; so does the exporter.
  if (context->options.mode == ExportMode::ByObjectSelection && object.IsSelected(true) == 0) return;
  const int g = object.Attributes().TopGroup();
  if (g == -1) {
    if (object.ObjectType() == ON::object_type::instance_reference) {
      addInstanceTask(object);
    } else {
      addObjectTask(object);
    }
    return;
  }
  const CRhinoGroup* group = doc->GroupTable()[g];
  if (group == nullptr || group->IsDeleted() || group->IsHidden()) return;
  groups.insert(g);
}

ExportOutcome NimbRhinoExporterTf::exportToRuzev(const ExportOptions& options) {
  ExportOutcome outcome;
  try {
    const std::time_t now = std::time(nullptr);
    const std::wstring base = workFolderFor(options.filePath, now);
    context = std::make_shared<NimbRhinoExportContext>(doc, options);
    NIMB_LOG_INFO("ExportMode:{}, ObjectSelection:{}", context->options.mode, context->options.objects.size());

    int exportMode = 0;
    SetSyncMode(&exportMode);
    ScopeExitAction syncModeBack([] {
      int liveMode = 1;
      SetSyncMode(&liveMode);
    });

    const fs::path work = createWorkFolder(base);
    workDir = utf8ToWide(work.string());
    ScopeExitAction removeWorkFolder([&work] {
      std::error_code ec;
      fs::remove_all(work, ec);
      if (ec) NIMB_LOG_WARN("{}", ec.message());
    });

    root = makeTfNode(std::make_shared<GroupNode>(uuidToUtf8(newId()), "Default Group", std::string()));
    TfNode* r = root.get();
    if (options.merged && options.depth == 0) {
      r->folder = workDir;
      r->merged = std::make_shared<NimbRhinoExporterMerged>(doc, workDir, textureFailures);
      r->last = r->graph.emplace([r] {
        ExportStart(r->merged->session);
        r->merged->instanceHandler->beginExport();
      });
      r->end = r->graph.emplace([r] {
        r->merged->instanceHandler->endExport();
        ExportEnd(r->merged->session);
        r->merged->saveTo(r->folder, newId());
        r->group->box = r->merged->box;
        r->group->setTranslationFromBox();
      });
    } else {
      r->last = r->graph.placeholder();
      r->end = r->graph.placeholder();
    }
    r->last.precede(r->end);

    progress = makeRhinoProgressCallback(doc);
    ProgressMeterScope meter(*progress, options.objects.size(), chineseOr(L"正在导出物体", L"Exporting objects..."));

    std::set<int> groups;
    switch (context->options.mode) {
      case ExportMode::ByDoc: {
        CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects,
                                CRhinoObjectIterator::active_and_reference_objects);
        for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) classifyExportObject(*o, groups);
        break;
      }
      case ExportMode::ByLayerSelection:
      case ExportMode::ByObjectSelection:
        for (CRhinoObject* o : context->options.objects) classifyExportObject(*o, groups);
        break;
      default:
        break;
    }
    for (int g : groups) addGroupTask(*doc->GroupTable()[g]);

    bool cancelled = false;
    const auto unitsStart = std::chrono::steady_clock::now();
    {
      tf::Executor executor(workers != 0 ? workers : workerCount());
      tf::Future<void> run = executor.run(r->graph);
      waitInUiSlices(run, [&] {
        progress->refresh();
        if (!cancelled && progress->isCancelled()) {
          run.cancel();
          cancelled = true;
        }
      });
      // A unit that failed stops the export: an archive without it would be a wrong model.
      run.get();
    }
    outcome.unitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - unitsStart).count();
    if (cancelled) {
      outcome.state = ExportOutcome::State::Cancelled;
      return outcome;
    }

    const std::wstring icon = (work / "icon.png").wstring();
    if (CRhinoView* view = thumbnailView(*doc)) {
      if (!saveViewThumbnail(*view, icon.c_str())) NIMB_LOG_WARN("The thumbnail could not be written");
    } else {
      NIMB_LOG_WARN("No active view: the archive has no thumbnail");
    }
    if (!r->children.empty() || !r->models.empty()) {
      if (!r->models.empty())
        NIMB_LOG_WARN("{} units lie outside the exported layers and are not indexed", r->models.size());
      writeGroupInfo((work / "groupInfo.json").wstring());
    }
    meter.end();
    const auto packStart = std::chrono::steady_clock::now();
    if (!compressTo(options.filePath)) throw std::runtime_error("The archive could not be written (see the log)");
    outcome.packSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - packStart).count();
    NIMB_LOG_INFO("Export written: units {:.3f} s, archive {:.3f} s", outcome.unitSeconds, outcome.packSeconds);
    outcome.texturesNotCopied = textureFailures.paths();
    outcome.state = ExportOutcome::State::Succeeded;
  } catch (const std::exception& error) {
    NIMB_LOG_ERROR("Export failed: {}", error.what());
    outcome.state = ExportOutcome::State::Failed;
    outcome.cause = error.what();
  } catch (...) {
    NIMB_LOG_ERROR("Export failed: Unexpected exception!");
    outcome.state = ExportOutcome::State::Failed;
    outcome.cause = "Unexpected exception!";
  }
  return outcome;
}

void NimbRhinoExporterTf::writeGroupInfo(const std::wstring& path) const {
  json index;
  index["resourceDependsType"] = 3;
  index["models"] = json::array();
  index["groups"] = json::array();
  index["groups"].push_back(groupEntry(*root->group));
  appendNode(*root, index);
  const std::string text = index.dump(-1, ' ', false, json::error_handler_t::strict);
  std::ofstream out(fs::path(wideToUtf8(path)), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error(fmt::format("Cannot write {}", wideToUtf8(path)));
}

bool NimbRhinoExporterTf::compressTo(const std::wstring& target) {
  // Paths go to the file system as UTF-8, the form every name here is stored in.
  return compressFolderTo(doc, sevenZipLibraryPath(), fs::path(wideToUtf8(workDir)), progress,
                          fs::path(wideToUtf8(target)));
}
