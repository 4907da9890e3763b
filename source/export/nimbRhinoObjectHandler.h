// The handlers that write for a unit exporter: meshes as triangle soups in the renderer's
// centimetres, groups as one node of their visible members, and block references either in full
// or, inside one merged session, as duplicates of an earlier reference of the same definition.
//
// Thread contract: a handler belongs to one exporter and is used by one task at a time.
#pragma once

#include <map>
#include <vector>

#include "nimbRhVisitor.h"
#include "nimbRhinoExporterTf.h"

using NimbExporterSub = NimbRhinoExporterTf::NimbRhinoExporterSub;

// The 36-character text of an id, naming export nodes.
std::wstring exportNodeName(const ON_UUID& id);

// The visitor callback every handler installs: a triangulated copy of each render mesh goes to
// the exporter's addTransformedMesh; a mesh without triangles is skipped.
NimbRhVisitorCallback makeExportMeshCallback(NimbExporterSub& exporter);

class NimbRhinoExportHandler {
 public:
  explicit NimbRhinoExportHandler(NimbExporterSub* owner) : exporter(owner) {}
  virtual ~NimbRhinoExportHandler() = default;

 protected:
  NimbExporterSub* exporter;  // the owning exporter
};

class NimbRhinoObjectHandler : public NimbRhinoExportHandler {
 public:
  using NimbRhinoExportHandler::NimbRhinoExportHandler;
  // Sends the mesh moved by xform (positions scaled to centimetres, normals by the surface-normal
  // transform). A mesh without vertex normals gets them from its faces; one whose normal count
  // differs from its vertex count throws "Vertex count don't match normal count!".
  virtual void addTransformedMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material,
                                  const ON_Xform& xform);
  virtual void addMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material);
  // One MaxAddTriangles of the mesh's faces; faces naming a vertex outside the arrays are left out.
  virtual void writeTriangles(const ON_Mesh& mesh, const CRhRdkMaterial* material, const std::vector<float>& positions,
                              const std::vector<float>& normals, const std::vector<float>& uvs);

  // One (u, -v) pair per vertex from the material's diffuse texture projection.
  std::vector<float> meshTextureCoords(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material);
};

class NimbRhinoGroupHandler : public NimbRhinoExportHandler {
 public:
  using NimbRhinoExportHandler::NimbRhinoExportHandler;
  virtual int topGroup(const CRhinoObject& object);
  // One node named by the group's id with the meshes of its visible members; nothing when none.
  virtual void exportGroup(const CRhinoGroup& group);

  static std::vector<const CRhinoObject*> visibleMembers(const CRhinoGroup& group);
  void visitMembers(const std::vector<const CRhinoObject*>& members);
};

class NimbRhinoInstanceHandler : public NimbRhinoExportHandler {
 public:
  using NimbRhinoExportHandler::NimbRhinoExportHandler;
  virtual void beginExport() {}
  virtual void endExport() {}
  virtual void exportInstanceDefinition(const CRhinoInstanceDefinition& definition);
  virtual void exportInstance(const CRhinoInstanceObject& reference);
  virtual ON_Xform instanceTransform(const CRhinoInstanceObject& reference);
};

class NimbRhinoInstanceHandlerImpl : public NimbRhinoInstanceHandler {
 public:
  using NimbRhinoInstanceHandler::NimbRhinoInstanceHandler;
  void endExport() override;
  void exportInstanceDefinition(const CRhinoInstanceDefinition& definition) override;
  void exportInstance(const CRhinoInstanceObject& reference) override;
  virtual void exportInstanceFull(const CRhinoInstanceObject& reference);

 protected:
  struct Prototype {
    ON_Xform inversePlacement;
    ON_UUID objectId;
  };
  const Prototype* findPrototype(const ON_UUID& definitionId, const ON_Xform& xform) const;
  void rememberPrototype(const ON_UUID& definitionId, const Prototype& prototype);
  std::multimap<ON_UUID, Prototype, NimbUuidLess> prototypes;
};

class NimbRhinoInstanceHandlerModel : public NimbRhinoInstanceHandlerImpl {
 public:
  using NimbRhinoInstanceHandlerImpl::NimbRhinoInstanceHandlerImpl;
  void exportInstance(const CRhinoInstanceObject& reference) override;
  ON_Xform instanceTransform(const CRhinoInstanceObject& reference) override;
  void exportInstanceFull(const CRhinoInstanceObject& reference) override;

 private:
  std::map<ON_UUID, ON_Xform, NimbUuidLess> pivots;
};
