// The export's view of the document: a copy of the user's options and a tree of scene nodes that
// mirrors the layer tree, folded to the chosen depth when the exporter asks for an object's node;
// and the index entries ("groupInfo.json") with the rules that give them their transforms.
//
// Built and read on the user-interface thread while the exporter prepares its task graph; the
// tree is read-only afterwards. GroupNode records are filled by task-graph workers (each record
// by one task at a time) and read on the user-interface thread after the run.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "exportFilter.h"
#include "nimbRhRenderBuilder.h"  // NimbUuidLess
#include "rhinoSdk.h"

struct NimbSceneNode {
  NimbSceneNode(ON_UUID id, int layerIndex, int parentLayerIndex, const std::string& name, int depth);

  int layerIndex;        // -1 for the root
  int parentLayerIndex;  // layerIndex of the parent node (-1 under the root); -2 for the root
  std::string name;      // the layer's name, UTF-8; empty for the root
  ON_UUID id;            // the layer's id; a new id for the root
  int depth;             // 0 for the root
  std::wstring wideName;
};

class NimbRhinoExportContext {
 public:
  NimbRhinoExportContext(CRhinoDoc* doc, const ExportOptions& options);

  // The layer's node, climbed towards the root while deeper than maxDepth; empty when the layer
  // has no node or the climb leaves the layer nodes (the caller then uses the root).
  std::shared_ptr<NimbSceneNode> findSceneNode(const CRhinoLayer& layer, int maxDepth) const;

  CRhinoDoc* doc;
  CRhinoLayerTable* layers;
  ExportOptions options;
  std::shared_ptr<NimbSceneNode> root;
  std::map<int, std::shared_ptr<NimbSceneNode>> nodesByLayerIndex;
  std::map<ON_UUID, std::shared_ptr<NimbSceneNode>, NimbUuidLess> nodesByLayerId;

 private:
  void buildSceneTree();
  void addLayerSubtree(int layerIndex, const std::shared_ptr<NimbSceneNode>& parent);
  void buildSelectedSceneTree(int layerIndex, const std::shared_ptr<NimbSceneNode>& parent);
  std::shared_ptr<NimbSceneNode> makeNode(int layerIndex, const NimbSceneNode& parent);
};

// One entry of the archive index.
struct GroupNode {
  GroupNode(std::string id, std::string title, std::string parent);
  GroupNode(std::string id, std::string title, std::string parent, const ON_BoundingBox& box);

  // translation = (minimum y, centre x, centre z) of the box, in model units.
  void setTranslationFromBox();

  std::string id;
  std::string parent;
  std::string title;
  float translation[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {-1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  float scale3D[3] = {1.0f, 1.0f, 1.0f};
  ON_BoundingBox box;
  bool autoAlignToWorld = true;
  // The order in which the exporter added the unit (not written): the index lists a node's
  // models in this order, so it does not depend on which worker finished first.
  std::size_t sequence = 0;
};

std::shared_ptr<GroupNode> makeGroupNode(std::string id, std::string title, std::string parent,
                                         const ON_BoundingBox& box);

// Sets "x", "y", "z" of a JSON object (a null becomes an object first).
void writeVector3(const float v[3], nlohmann::json& object);

// A transform snapped and decomposed (translation, first and second rotation, diagonal), from
// zero translation, identity rotations and unit diagonal when the decomposition fails.
struct DecomposedXform {
  ON_3dVector translation{0.0, 0.0, 0.0};
  ON_Xform rotation = ON_Xform::IdentityTransformation;
  ON_Xform secondRotation = ON_Xform::IdentityTransformation;
  ON_3dVector diagonal{1.0, 1.0, 1.0};
};
DecomposedXform decomposeForExport(const ON_Xform& xform);

// The instance rule: an instance model's translation (scaled by centimetersPerUnit), rotation and
// scale, with X and Y exchanged, from the reference's transform.
void decomposeInstanceTransform(const ON_Xform& xform, float centimetersPerUnit, GroupNode& entry);

// The 36-character text of an id, UTF-8 (index ids and "info.json").
std::string uuidToUtf8(const ON_UUID& id);
std::string onWStringToUtf8(const ON_wString& text);
