// How a block reference is classified for prototype grouping (Rhino 7 deliverable). A reference
// whose material comes from its parent leaves the material open (kind 3): the prototype then
// takes each mesh's layer material. The transform is split by the deliverable's own
// decomposition.
#include "blockInstanceManager.h"
#include "nimbRhVisitor.h"
#include "xformDecompose.h"

void initBlockRefNode(BlockRefNode& node, const CRhinoInstanceObject& instance) {
  node.material = instance.ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
  if (node.material == nullptr) node.material = NimbRhinoMtlHelperLiveSync(instance.Document()).defaultMaterial();
  switch (instance.Attributes().MaterialSource()) {
    case ON::object_material_source::material_from_layer:
    case ON::object_material_source::material_from_object:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kMaterial, node.material};
      break;
    case ON::object_material_source::material_from_parent:
      node.materialIdentifier = MaterialIdentifier{MaterialIdentifier::kUnresolved, nullptr};
      break;
    default:
      break;
  }
  node.transform = instance.InstanceXform();
  ON_3dVector translation;
  ON_Xform linear;
  node.flags = decomposeAffineTranslation(node.transform, translation, linear) ? blockRefFlags(linear) : 0;
}
