// The archive's index "groupInfo.json": the layer nodes of an export as groups, its units and
// merged nodes as models, written compact with the keys sorted.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "nimbRhinoExporterTf.h"
#include "textConvert.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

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
