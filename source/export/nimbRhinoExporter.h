// The unit exporters' interface: write Rhino objects, block references and groups, with their
// meshes and materials, into one renderer session.
//
// Thread contract: an exporter and its handlers are used by one task at a time (a unit's task, or
// the chain of a merged layer node); different exporters run in parallel, each on its own session.
#pragma once

#include <memory>
#include <string_view>

#include "NimbPlugin.h"
#include "RhRdkHeaders.h"
#include "rhinoSdk.h"

class NimbRhinoObjectHandler;
class NimbRhinoGroupHandler;
class NimbRhinoInstanceHandler;
class NimbRhinoMtlHandler;

class NimbRhinoExporter {
 public:
  virtual ~NimbRhinoExporter() = default;
  virtual void exportObject(const CRhinoObject& object) = 0;
  virtual void exportInstance(const CRhinoObject& reference) = 0;
  virtual void exportGroup(const CRhinoGroup& group) = 0;
  virtual void addMaterial(const CRhRdkMaterial& material) = 0;
  // mesh: the exporter's private triangulated copy, changed in place.
  virtual void addTransformedMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material,
                                  const ON_Xform& xform) = 0;
  virtual void addMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material) = 0;
  // The material's id text in this session ("_0000" for null); valid while the exporter lives.
  virtual std::wstring_view getMaterialId(const CRhRdkMaterial* material) = 0;
};

class NimbRhinoExporterImpl : public NimbRhinoExporter {
 public:
  CRhinoDoc* document = nullptr;  // not owned
  NimbSession session = nullptr;  // owned
  std::shared_ptr<NimbRhinoObjectHandler> objectHandler;
  std::shared_ptr<NimbRhinoGroupHandler> groupHandler;
  std::shared_ptr<NimbRhinoInstanceHandler> instanceHandler;
  std::shared_ptr<NimbRhinoMtlHandler> materialHandler;
};
