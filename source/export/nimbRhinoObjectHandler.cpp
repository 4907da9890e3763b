/*
 * Turns render meshes into triangle soups for the renderer session and exports groups and block
 * references as nodes. A visitor walks the objects, and the callback from makeExportMeshCallback
 * triangulates a copy of each mesh and passes it to addTransformedMesh. That method builds texture
 * coordinates, scales positions to centimetres, transforms the normals, then lets writeTriangles
 * expand the indexed vertices face by face into a single MaxAddTriangles call. The instance
 * handler keeps prototypes per definition id, and a later reference whose transform relative to
 * one is rigid is sent as a MaxDuplicateNode copy; endExport drops the definition-only nodes and
 * forgets all prototypes. The model variant exports each reference in full and records a pivot for
 * instanceTransform.
 */
#include "nimbRhinoObjectHandler.h"

#include <stdexcept>

#include "exportVariants.h"
#include "nimbLog.h"
#include "nimbRendererNode.h"
#include "nimbRhRenderBuilder.h"
#include "rendererAxes.h"
#include "xformDecompose.h"

std::wstring exportNodeName(const ON_UUID& id) { return CRhRdkUuid(id).String(36).str(); }

NimbRhVisitorCallback makeExportMeshCallback(NimbExporterSub& exporter) {
  return [&exporter](const CRhinoObject& object, const ON_Mesh& mesh, const CRhRdkMaterial* material,
                     const ON_Xform& world) {
    // The mesh arrives const, and both triangulation and addTransformedMesh (face normals, texture
    // mapping, vertex normals) change it, so a copy is worked on.
    ON_Mesh copy(mesh);
    copy.ConvertQuadsToTriangles();
    if (copy.TriangleCount() > 0) exporter.addTransformedMesh(object, copy, material, world);
  };
}

namespace {

// Vertex normals from the face normals around each vertex, for a mesh that came without them.
void computeVertexNormals(ON_Mesh& mesh) {
  // One running sum per vertex. Faces beyond the face-normal count add nothing, and corner indices
  // outside the vertex range are ignored.
  std::vector<ON_3dVector> sums(static_cast<std::size_t>(mesh.VertexCount()), ON_3dVector(0.0, 0.0, 0.0));
  for (int f = 0; f < mesh.FaceCount() && f < mesh.m_FN.Count(); ++f) {
    const ON_MeshFace& face = mesh.m_F[f];
    // A triangle stores its third corner twice, so only three corners are read to avoid counting
    // it twice. A quad adds all four.
    for (int j = 0; j < (face.IsTriangle() ? 3 : 4); ++j) {
      const int k = face.vi[j];
      if (k >= 0 && k < mesh.VertexCount()) sums[k] = sums[k] + ON_3dVector(mesh.m_FN[f]);
    }
  }
  // Any existing normals are replaced, and the result holds exactly VertexCount entries.
  mesh.m_N.Empty();
  for (auto& n : sums) {
    // A vertex with no faces, or whose face normals cancel (for example (0,0,1) and (0,0,-1)),
    // cannot be unitized and gets +Z.
    if (!n.Unitize()) n = ON_3dVector(0.0, 0.0, 1.0);
    mesh.m_N.Append(ON_3fVector(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)));
  }
}

const CRhRdkTexture* diffuseRdkTexture(const CRhRdkMaterial* material) {
  // A null material, or a texture that is not a CRhRdkTexture, gives null. meshTextureCoords then
  // copies the mesh's own coordinates.
  return material != nullptr ? dynamic_cast<const CRhRdkTexture*>(material->GetTextureForUsage(1)) : nullptr;
}

// The caller sizes uv to 2*VertexCount. Vertices with no stored coordinate keep what uv already
// held, which is zeros from meshTextureCoords.
void copyMeshCoords(const ON_Mesh& mesh, std::vector<float>& uv) {
  // Never more pairs than the mesh has vertices, whatever the mesh holds.
  const int count = std::min(mesh.m_T.Count(), mesh.VertexCount());
  for (int i = 0; i < count; ++i) {
    uv[2 * i] = mesh.m_T[i].x;
    uv[2 * i + 1] = mesh.m_T[i].y;
  }
}

}  // namespace

// uv starts as one zero pair per vertex. The texture's projection mode picks how the pairs are
// filled, and every v is negated at the end.
std::vector<float> NimbRhinoObjectHandler::meshTextureCoords(const CRhinoObject& object, ON_Mesh& mesh,
                                                             const CRhRdkMaterial* material) {
  std::vector<float> uv(2 * static_cast<std::size_t>(mesh.VertexCount()), 0.0f);
  if (const CRhRdkTexture* texture = diffuseRdkTexture(material)) {
    using Mode = CRhRdkTexture::projection_modes;
    switch (texture->ProjectionMode()) {
      case Mode::mapping_channel:
        // When no channel is found, the mesh's existing coordinates are used unchanged.
        if (auto found = searchMappingChannel(&object, material)) {
          // applyTextureMapping rewrites the mesh's m_T in place, which is why the mesh is taken
          // non-const.
          applyTextureMapping(mesh, *found->mapping, *found->channel);
        }
        copyMeshCoords(mesh, uv);
        break;
      case Mode::wcs:
        // A planar projection from the single-precision position: vertex (3,4,5) gives (3,4),
        // which becomes (3,-4) after the flip below.
        for (int i = 0; i < mesh.VertexCount(); ++i) {
          uv[2 * i] = mesh.m_V[i].x;
          uv[2 * i + 1] = mesh.m_V[i].y;
        }
        break;
      case Mode::wcs_box:
        for (int i = 0; i < mesh.VertexCount(); ++i) {
          // A vertex without a stored normal passes a zero vector to the box mapping.
          ON_3dVector normal = i < mesh.m_N.Count() ? ON_3dVector(mesh.m_N[i]) : ON_3dVector(0.0, 0.0, 0.0);
          ON_2dPoint p = texture->WcsBoxMapping(ON_3dPoint(mesh.m_V[i]), normal);
          uv[2 * i] = static_cast<float>(p.x);
          uv[2 * i + 1] = static_cast<float>(p.y);
        }
        break;
      // Any other projection mode leaves every pair at (0,0).
      default:
        break;
    }
  } else {
    copyMeshCoords(mesh, uv);
  }
  // Every odd entry is negated, so (0.25,0.75) becomes (0.25,-0.75).
  for (std::size_t i = 1; i < uv.size(); i += 2) uv[i] = -uv[i];
  return uv;
}

void NimbRhinoObjectHandler::addTransformedMesh(const CRhinoObject& object, ON_Mesh& mesh,
                                                const CRhRdkMaterial* material, const ON_Xform& xform) {
  // Coordinates come first because a mapping channel may rewrite m_T. Face normals follow because
  // computeVertexNormals reads m_FN.
  std::vector<float> uv = meshTextureCoords(object, mesh, material);
  mesh.ComputeFaceNormals();
  const double s = exporter->centimetersPerUnit();
  // Positions are taken from the double-precision vertex list, so the transform and the scaling
  // run in double before the final cast.
  const ON_3dPointArray& points = mesh.DoublePrecisionVertices();
  std::vector<float> positions;
  positions.reserve(3 * static_cast<std::size_t>(points.Count()));
  for (int i = 0; i < points.Count(); ++i) {
    // The transform acts in model units and the result is scaled afterwards. With s = 0.1, point
    // (10,0,0) under a shift of (5,0,0) gives (1.5,0,0).
    ON_3dPoint p = (xform * points[i]) * s;
    positions.insert(positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
  if (mesh.m_N.Count() == 0) computeVertexNormals(mesh);
  // computeVertexNormals always yields VertexCount normals, so this fires only for a mesh that
  // came with a normal list of another length.
  if (mesh.m_N.Count() != mesh.VertexCount()) throw std::runtime_error("Vertex count don't match normal count!");
  ON_Xform normalXform;
  // d is the value returned with the normal transform. When it is nonzero, multiplying by it lets
  // its sign reverse the normal, and Unitize then restores unit length.
  const double d = xform.GetSurfaceNormalXform(normalXform);
  std::vector<float> normals;
  normals.reserve(3 * static_cast<std::size_t>(mesh.m_N.Count()));
  for (int i = 0; i < mesh.m_N.Count(); ++i) {
    ON_3dVector n = normalXform * ON_3dVector(mesh.m_N[i]);
    if (d != 0.0) n = n * d;
    n.Unitize();
    normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
  }
  writeTriangles(mesh, material, positions, normals, uv);
}

// Positions are used without a transform, in single precision. A normal list of the wrong length
// is rebuilt here instead of throwing, and the normals are neither transformed nor unitized.
void NimbRhinoObjectHandler::addMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material) {
  std::vector<float> uv = meshTextureCoords(object, mesh, material);
  mesh.ComputeFaceNormals();
  const float s = exporter->centimetersPerUnit();
  std::vector<float> positions, normals;
  for (int i = 0; i < mesh.VertexCount(); ++i) {
    positions.insert(positions.end(), {mesh.m_V[i].x * s, mesh.m_V[i].y * s, mesh.m_V[i].z * s});
  }
  if (mesh.m_N.Count() != mesh.VertexCount()) computeVertexNormals(mesh);
  for (int i = 0; i < mesh.m_N.Count(); ++i)
    normals.insert(normals.end(), {mesh.m_N[i].x, mesh.m_N[i].y, mesh.m_N[i].z});
  writeTriangles(mesh, material, positions, normals, uv);
}

void NimbRhinoObjectHandler::writeTriangles(const ON_Mesh& mesh, const CRhRdkMaterial* material,
                                            const std::vector<float>& P, const std::vector<float>& N,
                                            const std::vector<float>& U) {
  // Faces are checked against the shortest of the three arrays. For example, 30 position floats,
  // 30 normal floats and 18 uv floats give 9 vertices, so a face using vertex 9 is skipped.
  const int vertices = static_cast<int>(std::min({P.size() / 3, N.size() / 3, U.size() / 2}));
  std::vector<float> positions, normals, uvs;
  positions.reserve(9 * static_cast<std::size_t>(mesh.FaceCount()));
  normals.reserve(9 * static_cast<std::size_t>(mesh.FaceCount()));
  uvs.reserve(6 * static_cast<std::size_t>(mesh.FaceCount()));
  int triangles = 0;
  int skipped = 0;
  // Only the first three corners of each face are read. On the visitor path the callback has
  // triangulated the mesh first.
  for (int f = 0; f < mesh.FaceCount(); ++f) {
    const ON_MeshFace& face = mesh.m_F[f];
    if (face.vi[0] < 0 || face.vi[0] >= vertices || face.vi[1] < 0 || face.vi[1] >= vertices || face.vi[2] < 0 ||
        face.vi[2] >= vertices) {
      ++skipped;
      continue;
    }
    for (int j = 0; j < 3; ++j) {
      const std::size_t k = static_cast<std::size_t>(face.vi[j]);
      positions.insert(positions.end(), {P[3 * k], P[3 * k + 1], P[3 * k + 2]});
      normals.insert(normals.end(), {N[3 * k], N[3 * k + 1], N[3 * k + 2]});
      uvs.insert(uvs.end(), {U[2 * k], U[2 * k + 1]});
    }
    ++triangles;
  }
  if (skipped > 0) NIMB_LOG_WARN("{} faces name vertices the mesh does not have; left out", skipped);
  // The material id view is copied into a std::wstring to get a terminated string for c_str.
  const std::wstring id(exporter->getMaterialId(material));
  // The arrays are unindexed, three vertices per triangle, and the count passed is the number of
  // faces actually kept.
  MaxAddTriangles(exporter->session, id.c_str(), triangles, positions.data(), normals.data(), uvs.data(), 2);
}

int NimbRhinoGroupHandler::topGroup(const CRhinoObject& object) { return object.Attributes().TopGroup(); }

std::vector<const CRhinoObject*> NimbRhinoGroupHandler::visibleMembers(const CRhinoGroup& group) {
  return visibleGroupMembers(group);
}

void NimbRhinoGroupHandler::exportGroup(const CRhinoGroup& group) {
  auto members = visibleMembers(group);
  if (members.empty()) return;
  // node stays in scope across visitMembers, so the members' meshes are sent while it exists.
  NimbRendererNode node(exporter->session, exportNodeName(group.Id()), true);
  visitMembers(members);
}

void NimbRhinoGroupHandler::visitMembers(const std::vector<const CRhinoObject*>& members) {
  for (const CRhinoObject* member : members) {
    // Each member gets a fresh visitor, so no transform stack or reached flag carries over from
    // the previous member.
    NimbRhVisitor visitor(ON::mesh_type::render_mesh, exporter->document);
    visitor.callback = makeExportMeshCallback(*exporter);
    if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(member)) {
      visitor.visitInstance(reference);
    } else {
      visitor.visitObject(member);
    }
  }
}

void NimbRhinoInstanceHandler::exportInstanceDefinition(const CRhinoInstanceDefinition&) {
  throw std::runtime_error("NimbRhinoInstanceHandler::exportInstanceDefinition: NOT IMPLEMENTED!");
}

void NimbRhinoInstanceHandler::exportInstance(const CRhinoInstanceObject&) {
  throw std::runtime_error("NimbRhinoInstanceHandler::exportInstance: NOT IMPLEMENTED!");
}

ON_Xform NimbRhinoInstanceHandler::instanceTransform(const CRhinoInstanceObject& reference) {
  return reference.InstanceXform();
}

const NimbRhinoInstanceHandlerImpl::Prototype* NimbRhinoInstanceHandlerImpl::findPrototype(
    const ON_UUID& definitionId, const ON_Xform& xform) const {
  // A reference matches the first prototype of its definition that it relates to rigidly. With a
  // stored inverse of a shift by (5,0,0), a reference shifted by (8,0,0) gives a shift by (3,0,0)
  // and matches; one scaled by 2 does not.
  auto [first, last] = prototypes.equal_range(definitionId);
  for (auto it = first; it != last; ++it) {
    if (isRigidXform(xform * it->second.inversePlacement)) return &it->second;
  }
  return nullptr;
}

void NimbRhinoInstanceHandlerImpl::rememberPrototype(const ON_UUID& definitionId, const Prototype& prototype) {
  // A multimap, because one definition can hold several prototypes, for instance from references
  // at different scales.
  prototypes.emplace(definitionId, prototype);
}

void NimbRhinoInstanceHandlerImpl::endExport() {
  for (const auto& [key, prototype] : prototypes) {
    // Only prototypes made by exportInstanceDefinition carry the definition id as objectId. Their
    // nodes are removed, while nodes named by reference ids stay.
    if (prototype.objectId == key) MaxDeleteNode(exporter->session, exportNodeName(key).c_str());
  }
  prototypes.clear();
}

void NimbRhinoInstanceHandlerImpl::exportInstanceDefinition(const CRhinoInstanceDefinition& definition) {
  // A definition that already has any prototype is not exported again.
  if (prototypes.count(definition.Id()) != 0) return;
  ON_SimpleArray<const CRhinoInstanceObject*> references;
  definition.GetReferences(references);
  bool anyVisible = false;
  for (int i = 0; i < references.Count() && !anyVisible; ++i) {
    anyVisible = references[i] != nullptr && isVisibleGroupMember(*references[i]);
  }
  // The definition is exported only if at least one reference is a visible group member.
  if (!anyVisible) return;
  ON_SimpleArray<const CRhinoObject*> objects;
  definition.GetObjects(objects);
  ON_BoundingBox box;
  for (int i = 0; i < objects.Count(); ++i) box.Union(objects[i]->BoundingBox());
  ON_Xform placement = ON_Xform::TranslationTransformation(ON_3dVector(box.Center()));
  const std::wstring name = exportNodeName(definition.Id());
  NimbRhVisitor visitor(ON::mesh_type::render_mesh, exporter->document);
  NimbRhVisitorCallback send = makeExportMeshCallback(*exporter);
  // Once outermostInstanceReached is set, any further meshes from this visit are dropped.
  visitor.callback = [&](const CRhinoObject& o, const ON_Mesh& m, const CRhRdkMaterial* mat, const ON_Xform& w) {
    if (!visitor.outermostInstanceReached) send(o, m, mat, w);
  };
  // The inverse placement goes on the stack first, so the definition's geometry is written
  // relative to its bounding-box centre.
  visitor.transformStack.push_back(placement.Inverse());
  {
    NimbRendererNode node(exporter->session, name, false);
    visitor.visitDefinition(&definition);
  }
  // In that case the partial node is deleted and nothing is remembered, so references of this
  // definition fall through to exportInstanceFull.
  if (visitor.outermostInstanceReached) {
    MaxDeleteNode(exporter->session, name.c_str());
  } else {
    rememberPrototype(definition.Id(), Prototype{placement, definition.Id()});
  }
}

void NimbRhinoInstanceHandlerImpl::exportInstance(const CRhinoInstanceObject& reference) {
  const ON_Xform X = reference.InstanceXform();
  if (const Prototype* prototype = findPrototype(reference.InstanceDefinitionId(), X)) {
    // The duplicate's matrix is the rigid relation to the prototype, converted with the exporter's
    // centimetres-per-unit.
    RendererMatrix m = xformToRendererMatrix(X * prototype->inversePlacement, exporter->centimetersPerUnit());
    MaxDuplicateNode(exporter->session, exportNodeName(prototype->objectId).c_str(),
                     exportNodeName(reference.Id()).c_str(), m.data(), true);
    return;
  }
  exportInstanceFull(reference);
}

void NimbRhinoInstanceHandlerImpl::exportInstanceFull(const CRhinoInstanceObject& reference) {
  NimbRhVisitor visitor(ON::mesh_type::render_mesh, exporter->document);
  visitor.callback = makeExportMeshCallback(*exporter);
  {
    NimbRendererNode node(exporter->session, exportNodeName(reference.Id()), true);
    visitor.visitInstance(&reference);
  }
  if (!visitor.outermostInstanceReached) {
    // Keyed by definition id but naming the reference's node. The stored inverse lets a later
    // reference X form X times inverse for findPrototype.
    rememberPrototype(reference.InstanceDefinitionId(), Prototype{reference.InstanceXform().Inverse(), reference.Id()});
  }
}

void NimbRhinoInstanceHandlerModel::exportInstance(const CRhinoInstanceObject& reference) {
  // This variant never duplicates: every reference goes through the full export.
  exportInstanceFull(reference);
}

ON_Xform NimbRhinoInstanceHandlerModel::instanceTransform(const CRhinoInstanceObject& reference) {
  auto found = pivots.find(reference.Id());
  // References not yet exported by exportInstanceFull fall back to their plain instance transform.
  return found != pivots.end() ? found->second : reference.InstanceXform();
}

void NimbRhinoInstanceHandlerModel::exportInstanceFull(const CRhinoInstanceObject& reference) {
  const ON_Xform X = reference.InstanceXform();
  // A non-rigid reference is exported by the base class. Its pivot is the bottom centre of its
  // world box: box (0,0,2)-(4,6,5) gives a shift by (2,3,2).
  if (!isRigidXform(X)) {
    NimbRhinoInstanceHandlerImpl::exportInstanceFull(reference);
    const ON_BoundingBox world = reference.BoundingBox();
    const ON_3dPoint c = world.Center();
    pivots[reference.Id()] = ON_Xform::TranslationTransformation(ON_3dVector(c.x, c.y, world.Min().z));
    return;
  }
  const DecomposedXform parts = decomposeForExport(X);
  const ON_3dVector& t = parts.translation;
  const ON_Xform& R0 = parts.rotation;
  const ON_3dVector& D = parts.diagonal;

  // Only objects that are visible, on a visible layer that layerModelVisibleForExport accepts, and
  // not in no_space widen the box.
  ON_BoundingBox box;
  if (const CRhinoInstanceDefinition* definition = reference.InstanceDefinition()) {
    ON_SimpleArray<const CRhinoObject*> objects;
    definition->GetObjects(objects);
    for (int i = 0; i < objects.Count(); ++i) {
      const CRhinoObject* o = objects[i];
      const CRhinoLayer& layer = o->ObjectLayer();
      if (layer.IsVisible() && layerModelVisibleForExport(layer) && o->IsVisible() &&
          o->Attributes().m_space != ON::active_space::no_space) {
        box.Union(o->BoundingBox());
      }
    }
  }
  const ON_3dPoint c = box.Center();
  // p is the bottom centre of the definition-space box: box (2,4,1)-(6,8,9) gives (4,6,1).
  const ON_3dVector p(c.x, c.y, box.Min().z);
  const ON_Xform scale = ON_Xform::DiagonalTransformation(D.x, D.y, D.z);
  const ON_3dVector q = (R0 * scale) * p;
  // The stored pivot is the reference transform followed by a shift by q, which is what
  // instanceTransform then returns.
  pivots[reference.Id()] = ON_Xform::TranslationTransformation(q) * X;

  // The node's matrix is a pure translation by q + t. Rotation and the diagonal scale are not part
  // of the node.
  RendererMatrix m = xformToRendererMatrix(ON_Xform::TranslationTransformation(q + t), exporter->centimetersPerUnit());
  NimbRendererNode node(exporter->session, exportNodeName(reference.Id()), m.data(), true);
  NimbRhVisitor visitor(ON::mesh_type::render_mesh, exporter->document);
  visitor.callback = makeExportMeshCallback(*exporter);
  visitor.transformStack.push_back(ON_Xform::TranslationTransformation(p * -1.0));
  visitor.transformStack.push_back(X.Inverse());
  visitor.visitInstance(&reference);
}
