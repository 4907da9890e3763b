/*
 * Builds the export's scene tree from the document's layer table and answers which node an
 * object's layer falls under, along with helpers that turn bounding boxes and block transforms
 * into index entries. The constructor makes a root with a fresh id and, depending on the mode,
 * adds a node either for every layer or only for selected layers and everything below them.
 * makeNode registers each node in both lookup maps, which findSceneNode later climbs. GroupNode
 * values are filled from a box or from a decomposed instance transform, and writeVector3 and the
 * text helpers turn them into JSON and UTF-8.
 */
#include "nimbRhinoExportContext.h"

#include <cmath>

#include "RhRdkHeaders.h"
#include "textConvert.h"
#include "xformDecompose.h"

NimbSceneNode::NimbSceneNode(ON_UUID nodeId, int layer, int parentLayer, const std::string& nodeName, int nodeDepth)
    : layerIndex(layer),
      parentLayerIndex(parentLayer),
      name(nodeName),
      id(nodeId),
      depth(nodeDepth),
      wideName(utf8ToWide(nodeName)) {}

NimbRhinoExportContext::NimbRhinoExportContext(CRhinoDoc* document, const ExportOptions& exportOptions)
    : doc(document), layers(&document->LayerTable()), options(exportOptions) {
  ON_UUID rootId;
  ON_CreateUuid(rootId);
  root = std::make_shared<NimbSceneNode>(rootId, -1, -2, std::string(), 0);
  // ByDoc and ByObjectSelection get the full layer tree. ByLayerSelection starts at each top-level
  // layer and keeps only selected branches. Any other mode leaves just the root, so findSceneNode
  // then finds no node at all.
  switch (options.mode) {
    case ExportMode::ByDoc:
    case ExportMode::ByObjectSelection:
      buildSceneTree();
      break;
    case ExportMode::ByLayerSelection:
      for (int i = 0; i < layers->LayerCount(); ++i) {
        if ((*layers)[i].ParentLayer(false) == nullptr) buildSelectedSceneTree(i, root);
      }
      break;
    default:
      break;
  }
}

// Depth is the parent node's depth plus one, so it counts node levels rather than layer levels: a
// selected layer whose parents were not selected sits at depth 1 under the root, with
// parentLayerIndex -1.
std::shared_ptr<NimbSceneNode> NimbRhinoExportContext::makeNode(int layerIndex, const NimbSceneNode& parent) {
  const CRhinoLayer& layer = (*layers)[layerIndex];
  auto node = std::make_shared<NimbSceneNode>(layer.Id(), layerIndex, parent.layerIndex, wideToUtf8(layer.Name().str()),
                                              parent.depth + 1);
  nodesByLayerIndex[layerIndex] = node;
  nodesByLayerId[layer.Id()] = node;
  return node;
}

void NimbRhinoExportContext::buildSceneTree() {
  for (int i = 0; i < layers->LayerCount(); ++i) {
    if ((*layers)[i].ParentLayer(false) != nullptr) continue;
    auto node = makeNode(i, *root);
    auto children = CRhinoLayerNode::Create(*layers, i, 0, 1, true);
    for (int c = 0; c < children->ChildCount(); ++c) addLayerSubtree(children->ChildLayerIndex(c), node);
  }
}

// Recurses through every descendant, giving each one a node under its parent's node with no
// visibility or selection test.
void NimbRhinoExportContext::addLayerSubtree(int layerIndex, const std::shared_ptr<NimbSceneNode>& parent) {
  auto node = makeNode(layerIndex, *parent);
  auto children = CRhinoLayerNode::Create(*layers, layerIndex, 0, 1, true);
  for (int c = 0; c < children->ChildCount(); ++c) addLayerSubtree(children->ChildLayerIndex(c), node);
}

void NimbRhinoExportContext::buildSelectedSceneTree(int layerIndex, const std::shared_ptr<NimbSceneNode>& parent) {
  std::shared_ptr<NimbSceneNode> next = parent;
  // A layer gets a node when it is selected or when its parent already has one, so everything
  // under a selected layer is kept. Example: with only layer 5 selected under unselected top layer
  // 2, layer 2 gets no node, 5 hangs from the root and 5's children hang from 5. The root's index
  // -1 is never a map key, so it never passes the second test.
  if (options.selectedLayers.count(layerIndex) != 0 || nodesByLayerIndex.count(parent->layerIndex) != 0) {
    next = makeNode(layerIndex, *parent);
  }
  auto children = CRhinoLayerNode::Create(*layers, layerIndex, 0, 1, true);
  for (int c = 0; c < children->ChildCount(); ++c) buildSelectedSceneTree(children->ChildLayerIndex(c), next);
}

std::shared_ptr<NimbSceneNode> NimbRhinoExportContext::findSceneNode(const CRhinoLayer& layer, int maxDepth) const {
  auto found = nodesByLayerId.find(layer.Id());
  if (found == nodesByLayerId.end()) return nullptr;
  std::shared_ptr<NimbSceneNode> node = found->second;
  // Example: with maxDepth 1, a node at depth 3 climbs twice to its depth-1 ancestor. A top-level
  // node's parentLayerIndex is -1, which matches no key, so climbing past it gives null.
  while (node && node->depth > maxDepth) {
    auto parent = nodesByLayerIndex.find(node->parentLayerIndex);
    node = parent != nodesByLayerIndex.end() ? parent->second : nullptr;
  }
  return node;
}

GroupNode::GroupNode(std::string entryId, std::string entryTitle, std::string entryParent)
    : id(std::move(entryId)), parent(std::move(entryParent)), title(std::move(entryTitle)) {}

GroupNode::GroupNode(std::string entryId, std::string entryTitle, std::string entryParent, const ON_BoundingBox& b)
    : id(std::move(entryId)), parent(std::move(entryParent)), title(std::move(entryTitle)), box(b) {
  setTranslationFromBox();
}

void GroupNode::setTranslationFromBox() {
  const ON_3dPoint centre = box.Center();
  const ON_3dPoint minimum = box.Min();
  translation[0] = static_cast<float>(minimum.y);
  translation[1] = static_cast<float>(centre.x);
  translation[2] = static_cast<float>(centre.z);
}

std::shared_ptr<GroupNode> makeGroupNode(std::string id, std::string title, std::string parent,
                                         const ON_BoundingBox& box) {
  return std::make_shared<GroupNode>(std::move(id), std::move(title), std::move(parent), box);
}

void writeVector3(const float v[3], nlohmann::json& object) {
  static const char* const kKeys[4] = {"x", "y", "z", "w"};
  // Only x, y and z are written; any other keys already in the object stay as they were.
  if (object.is_null()) object = nlohmann::json::object();
  for (int i = 0; i < 3; ++i) object[kKeys[i]] = static_cast<double>(v[i]);
}

DecomposedXform decomposeForExport(const ON_Xform& xform) {
  ON_Xform snapped = xform;
  DecomposedXform parts;
  snapAndDecomposeXform(snapped, parts.translation, parts.rotation, parts.secondRotation, parts.diagonal);
  return parts;
}

// Only the first rotation of the decomposition is used. Example: a translation of (2, 5, 0) with s
// = 100 becomes T = (200, 500, 0) and is stored as (500, 200, 0); a diagonal of (1, 3, 1) is
// stored as a scale of (3, 1, 1).
void decomposeInstanceTransform(const ON_Xform& xform, float s, GroupNode& entry) {
  const DecomposedXform parts = decomposeForExport(xform);
  const ON_3dVector T = parts.translation * static_cast<double>(s);
  const ON_3dVector& D = parts.diagonal;
  const ON_Xform& R = parts.rotation;
  entry.translation[0] = static_cast<float>(T.y);
  entry.translation[1] = static_cast<float>(T.x);
  entry.translation[2] = static_cast<float>(T.z);
  entry.scale3D[0] = static_cast<float>(D.y);
  entry.scale3D[1] = static_cast<float>(D.x);
  entry.scale3D[2] = static_cast<float>(D.z);

  float M[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M[i][j] = static_cast<float>(R.m_xform[i][j]);
  }
  // The four sums are the trace and three diagonal differences. r is taken from the largest of
  // them, so k = 0.25 / r divides by the largest available r. Example: the identity gives tw = 3
  // and the others -1, so r = 1, k = 0.25 and q = (1, 0, 0, 0).
  const float tw = M[0][0] + M[1][1] + M[2][2];
  const float tx = M[0][0] - M[1][1] - M[2][2];
  const float ty = M[1][1] - M[0][0] - M[2][2];
  const float tz = M[2][2] - M[0][0] - M[1][1];
  int largest = 0;
  float value = tw;
  if (tx > value) largest = 1, value = tx;
  if (ty > value) largest = 2, value = ty;
  if (tz > value) largest = 3, value = tz;
  const float r = 0.5f * std::sqrt(value + 1.0f);
  const float k = 0.25f / r;
  float* q = entry.rotation;  // w, x, y, z
  switch (largest) {
    case 0:
      q[0] = r, q[1] = (M[0][2] - M[2][0]) * k, q[2] = (M[2][1] - M[1][2]) * k, q[3] = (M[0][1] - M[1][0]) * k;
      break;
    case 1:
      q[0] = (M[1][2] - M[2][1]) * k, q[1] = -(M[0][1] + M[1][0]) * k, q[2] = -r, q[3] = (M[0][2] + M[2][0]) * k;
      break;
    case 2:
      q[0] = (M[2][0] - M[0][2]) * k, q[1] = -r, q[2] = -(M[0][1] + M[1][0]) * k, q[3] = (M[1][2] + M[2][1]) * k;
      break;
    default:
      q[0] = (M[0][1] - M[1][0]) * k, q[1] = -(M[1][2] + M[2][1]) * k, q[2] = -(M[0][2] + M[2][0]) * k, q[3] = r;
      break;
  }
}

std::string uuidToUtf8(const ON_UUID& id) { return wideToUtf8(CRhRdkUuid(id).String(36).str()); }

std::string onWStringToUtf8(const ON_wString& text) { return wideToUtf8(text.str()); }
