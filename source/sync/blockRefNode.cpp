// How a block reference is classified for prototype grouping. The two places where the
// deliverables differ (the material of a reference whose material comes from its parent, and the
// split of the transform) are in blockRefNode8.cpp and blockRefNode7.cpp.
#include "blockInstanceManager.h"
#include "nimbRhVisitor.h"

void initBlockRefNode(BlockRefNode& node, const CRhinoInstanceObject& instance) {
  node.material = instance.ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
  if (node.material == nullptr) node.material = NimbRhinoMtlHelperLiveSync(instance.Document()).defaultMaterial();
  switch (instance.Attributes().MaterialSource()) {
    case ON::object_material_source::material_from_layer:
    case ON::object_material_source::material_from_object:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kMaterial, node.material};
      break;
    case ON::object_material_source::material_from_parent:
      node.materialIdentifier = blockRefParentMaterial(node.material);
      break;
    default:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kMaterial, nullptr};
      break;
  }
  node.transform = instance.InstanceXform();
  ON_3dVector translation;
  ON_Xform linear;
  node.flags = splitBlockRefTransform(node.transform, translation, linear) ? blockRefFlags(linear) : 0;
}
