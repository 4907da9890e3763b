// A small document, a recorded renderer session, a builder and a counting meter for the push's
// batch and block tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "RhRdkHeaders.h"
#include "logCapture.h"
#include "nimbFormatters.h"
#include "nimbPluginRecorder.h"
#include "nimbRhRenderBuilder.h"
#include "nimbTaskflow.h"
#include "progressCallback.h"
#include "recorderSession.h"
#include "rhinoSdk.h"

using nimbtest::LogCapture;

// Counts steps; draws nothing.
class CountingProgress : public ProgressCallback {
 public:
  // Sum of every count passed to step, not the number of calls: step(3) then step(2) leaves 5. It
  // is atomic, so step calls made from several task threads add up without losing any.
  std::atomic<long> steps{0};
  std::atomic<int> refreshes{0};
  void start(std::uint64_t, std::uint64_t, const std::wstring&) override {}
  void end() override {}
  void setPosition(std::uint64_t) override {}
  void step(int count) override { steps += count; }
  // Never reports a cancel, so a push that is given this meter always runs to its end.
  bool isCancelled() override { return false; }
  void showPosition(int) override {}
  void refresh() override { ++refreshes; }
};

// Each test gets the recorder's session, a document in metres with a "Default" layer, and a
// builder bound to both.
class SyncFixture : public nimbtest::RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    doc = std::make_unique<CRhinoDoc>();
    ON_UnitSystem units;
    units.SetUnitSystem(ON::LengthUnitSystem::Meters);
    doc->SetModelUnits(units);
    // The builder keeps the raw document pointer and the recorder session, so it is made after
    // both exist, and TearDown resets it before the base class closes the session.
    builder = std::make_unique<RhinoRenderBuilder>(doc.get(), session);
    CRhinoLayer layer;
    layer.SetId(ON_CreateId());
    layer.SetName(L"Default");
    // Layer index that addMesh callers and addReference use to place objects; it stays -1 only if
    // SetUp never ran.
    defaultLayer = doc->LayerTable().AddLayer(layer);
  }

  void TearDown() override {
    // Reset first, so the builder never outlives the session and document it was given.
    builder.reset();
    RecorderTest::TearDown();
  }

  // A layer and its index.
  int addLayer() {
    CRhinoLayer layer;
    layer.SetId(ON_CreateId());
    return doc->LayerTable().AddLayer(layer);
  }
  ON_UUID layerId(int index) const { return doc->LayerTable()[index].Id(); }

  // Returns the table index, which addMesh takes as its group argument; hidden and deleted let
  // tests build groups that should be skipped.
  int addGroup(bool hidden = false, bool deleted = false) {
    CRhinoGroup group;
    group.SetId(ON_CreateId());
    group.SetHidden(hidden);
    group.SetDeleted(deleted);
    return doc->GroupTable().AddGroup(group);
  }

  // One triangle with normals, `shift` along x.
  static std::shared_ptr<const ON_Mesh> triangle(double shift = 0) {
    auto mesh = std::make_shared<ON_Mesh>();
    mesh->SetVertex(0, ON_3dPoint(shift, 0, 0));
    mesh->SetVertex(1, ON_3dPoint(shift + 1, 0, 0));
    mesh->SetVertex(2, ON_3dPoint(shift, 1, 0));
    // One +z normal per vertex, so the normal count matches the three vertices.
    for (int i = 0; i < 3; ++i) mesh->m_N.Append(ON_3fVector(0, 0, 1));
    mesh->SetTriangle(0, 0, 1, 2);
    return mesh;
  }

  // group -1 adds the object to no group; a null material leaves the object's material source as
  // it is.
  CRhinoObject* addMesh(int layer, int group = -1, const CRhRdkMaterial* material = nullptr,
                        bool definitionGeometry = false) {
    auto object = std::make_unique<CRhinoMeshObject>();
    object->AttributesForEditing().m_layer_index = layer;
    if (group >= 0) object->AttributesForEditing().AddToGroup(group);
    if (material != nullptr) {
      object->SetRdkMaterial(material);
      // The material source is switched to the object, so the attached RDK material applies
      // instead of the layer's.
      object->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_object);
    }
    object->SetInstanceDefinitionGeometry(definitionGeometry);
    // The render mesh is supplied in the cache, so building it never needs the object to be
    // meshed.
    object->SetCachedMeshes(ON::mesh_type::render_mesh, {triangle()});
    return doc->AddObject(std::move(object));
  }

  // A definition holding the given objects (made definition geometry).
  const CRhinoInstanceDefinition* addDefinition(const std::vector<CRhinoObject*>& objects) {
    auto definition = std::make_unique<CRhinoInstanceDefinition>(doc.get());
    definition->SetId(ON_CreateId());
    for (CRhinoObject* o : objects) {
      // Each member is flagged as definition geometry here, so callers pass objects that are
      // already in the document.
      o->SetInstanceDefinitionGeometry(true);
      definition->AddObjectId(o->Id());
    }
    int index = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition));
    // The table's own pointer is looked up by the returned index, because the moved unique_ptr is
    // empty by now.
    return doc->InstanceDefinitionTable()[index];
  }

  CRhinoInstanceObject* addReference(const CRhinoInstanceDefinition* definition, const ON_Xform& xform,
                                     bool definitionGeometry = false) {
    auto reference = std::make_unique<CRhinoInstanceObject>();
    reference->SetInstanceDefinitionId(definition->Id());
    reference->SetInstanceXform(xform);
    // Every reference goes on defaultLayer, whatever layer its definition's members use.
    reference->AttributesForEditing().m_layer_index = defaultLayer;
    reference->SetInstanceDefinitionGeometry(definitionGeometry);
    return static_cast<CRhinoInstanceObject*>(doc->AddObject(std::move(reference)));
  }

  // A basic material known to the document's RDK content.
  const CRhRdkMaterial* addMaterial(const wchar_t* name) {
    auto material = std::make_unique<CRhRdkBasicMaterial>();
    material->SetInstanceId(ON_CreateId());
    material->SetInstanceName(name);
    // The fixture owns each material. Holding them as unique_ptr keeps the returned address valid
    // while the vector grows.
    materials.push_back(std::move(material));
    return materials.back().get();
  }

  // Makes the builder fail on the object's first mesh: the object reports two mapping channels
  // and the (engine-installed) statistics callback throws once.
  void rigFirstMeshToFail(CRhinoObject* object) {
    ON_MappingRef& ref = object->AttributesForEditing().m_rendering_attributes.m_mappings.AppendNew();
    ref.m_plugin_id = RhinoDefaultRendererId();
    ref.m_mapping_channels.AppendNew().m_mapping_channel_id = 1;
    ref.m_mapping_channels.AppendNew().m_mapping_channel_id = 2;
    // Shared, so each copy of the callback sees one flag. exchange returns false only on its first
    // call, so exactly one call throws, even when several threads call it.
    auto thrown = std::make_shared<std::atomic<bool>>(false);
    builder->mappingChannelCallback = [thrown] {
      if (!thrown->exchange(true)) throw std::runtime_error("rigged mesh failure");
    };
  }

  // Runs a graph to its end on a few workers.
  static void run(tf::Taskflow& graph, std::size_t workers = 4) {
    // A fresh executor for each call. get() blocks until every task in the graph has finished.
    tf::Executor executor(workers);
    executor.run(graph).get();
  }

  static std::vector<std::string> names(const std::vector<nimbrecorder::NodeRecord>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name);
    return out;
  }

  std::vector<nimbrecorder::Call> callsNamed(const std::string& name) const {
    std::vector<nimbrecorder::Call> out;
    // Only calls made on this fixture's session are kept, in the order they were recorded.
    for (auto& c : nimbrecorder::calls(session)) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }

  std::unique_ptr<CRhinoDoc> doc;
  std::unique_ptr<RhinoRenderBuilder> builder;
  CountingProgress progress;
  int defaultLayer = -1;
  std::vector<std::unique_ptr<CRhRdkMaterial>> materials;
};
