// How a block reference is classified for prototype grouping (Rhino 8 deliverable). The Rhino 7
// deliverable replaces this file as a whole.
#include <cmath>

#include "blockInstanceManager.h"
#include "nimbRhVisitor.h"

namespace {

// Scale on the three axes and nothing else: no rotation, shear or projection.
bool isAxisAligned(const ON_Xform& linear) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double v = linear.m_xform[r][c];
      if (r == c && r < 3) {
        if (!(std::fabs(v) > ON_ZERO_TOLERANCE)) return false;
      } else if (r == 3 && c == 3) {
        if (std::fabs(1.0 - v) > ON_ZERO_TOLERANCE) return false;
      } else if (std::fabs(v) > ON_ZERO_TOLERANCE) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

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
  if (!node.transform.DecomposeAffine(translation, linear)) {
    node.flags = 0;
    return;
  }
  int flags = 0;
  if (isAxisAligned(linear)) flags |= BlockRefNode::kAxisAligned;
  if (linear.IsSimilarity() != 0) flags |= BlockRefNode::kSimilarity;
  const ON_3dVector x(linear[0][0], linear[1][0], linear[2][0]);
  const ON_3dVector y(linear[0][1], linear[1][1], linear[2][1]);
  const ON_3dVector z(linear[0][2], linear[1][2], linear[2][2]);
  if (ON_IsOrthogonalFrame(x, y, z)) flags |= BlockRefNode::kOrthogonalFrame;
  node.flags = flags;
}
