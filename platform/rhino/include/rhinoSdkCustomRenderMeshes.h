// Custom render meshes of Rhino 8: meshes that a renderer or display plug-in supplies for an
// object in place of (or besides) its own render meshes, each with its owner, material and
// instance transform.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "opennurbs.h"

class CRhRdkMaterial;

namespace RhRdk::CustomRenderMeshes {

// One mesh instance. Read-only; safe to read from any thread.
class IInstance {
 public:
  virtual ~IInstance() = default;
  // The object that owns the mesh (it may differ from the object that was asked).
  virtual ON_UUID ObjectId() const = 0;
  virtual std::shared_ptr<const ON_Mesh> Mesh() const = 0;
  // May be null: the owner's material applies.
  virtual const CRhRdkMaterial* Material() const = 0;
  virtual ON_Xform InstanceTransform() const = 0;
};

// The instances a query produced. Read-only once made; iteration may yield null entries.
class IRenderMeshes {
 public:
  virtual ~IRenderMeshes() = default;
  virtual std::size_t InstanceCount() const = 0;
  virtual const IInstance* InstanceAt(std::size_t index) const = 0;

  class ConstantIterator {
   public:
    ConstantIterator(const IRenderMeshes* meshes, std::size_t index) : m_meshes(meshes), m_index(index) {}
    const IInstance* operator*() const { return m_meshes->InstanceAt(m_index); }
    ConstantIterator& operator++() {
      ++m_index;
      return *this;
    }
    bool operator==(const ConstantIterator& o) const { return m_index == o.m_index; }
    bool operator!=(const ConstantIterator& o) const { return m_index != o.m_index; }

   private:
    const IRenderMeshes* m_meshes;
    std::size_t m_index;
  };
  ConstantIterator begin() const { return ConstantIterator(this, 0); }
  ConstantIterator end() const { return ConstantIterator(this, InstanceCount()); }
};

// The stand-in's plain forms, filled by the host's document loader and by tests.
class Instance : public IInstance {
 public:
  Instance(const ON_UUID& objectId, std::shared_ptr<const ON_Mesh> mesh, const CRhRdkMaterial* material,
           const ON_Xform& xform)
      : m_objectId(objectId), m_mesh(std::move(mesh)), m_material(material), m_xform(xform) {}
  ON_UUID ObjectId() const override { return m_objectId; }
  std::shared_ptr<const ON_Mesh> Mesh() const override { return m_mesh; }
  const CRhRdkMaterial* Material() const override { return m_material; }
  ON_Xform InstanceTransform() const override { return m_xform; }

 private:
  ON_UUID m_objectId;
  std::shared_ptr<const ON_Mesh> m_mesh;
  const CRhRdkMaterial* m_material;
  ON_Xform m_xform;
};

class RenderMeshes : public IRenderMeshes {
 public:
  std::vector<std::shared_ptr<const IInstance>> instances;  // null entries allowed
  std::size_t InstanceCount() const override { return instances.size(); }
  const IInstance* InstanceAt(std::size_t i) const override {
    return i < instances.size() ? instances[i].get() : nullptr;
  }
};

}  // namespace RhRdk::CustomRenderMeshes
