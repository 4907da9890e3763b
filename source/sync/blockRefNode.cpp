// How a block reference is classified for prototype grouping (Rhino 8 deliverable; the Rhino 7
// deliverable has its own form in blockRefNode7.cpp).
#include "blockInstanceManager.h"
#include "nimbRhVisitor.h"

void initBlockRefNode(BlockRefNode& node, const CRhinoInstanceObject& instance) {
  node.material = instance.ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
  if (node.material == nullptr) node.material = NimbRhinoMtlHelperLiveSync(instance.Document()).defaultMaterial();
  switch (instance.Attributes().MaterialSource()) {
    case ON::object_material_source::material_from_layer:
    case ON::object_material_source::material_from_object:
    case ON::object_material_source::material_from_parent:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kMaterial, node.material};
      break;
    default:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kMaterial, nullptr};
      break;
  }
  node.transform = instance.InstanceXform();
  ON_3dVector translation;
  ON_Xform linear;
  node.flags = node.transform.DecomposeAffine(translation, linear) ? blockRefFlags(linear) : 0;
}
