#pragma once

#include <memory>
#include <vector>

#include "opennurbs.h"

class CRhRdkMaterial;
class CRhinoDoc;
class CRhinoLayerTable;

// A layer of the document, with its render material.
class CRhinoLayer : public ON_Layer {
 public:
  // A layer of a linked (worksession) model.
  bool IsReference() const { return m_reference; }
  void SetReference(bool reference) { m_reference = reference; }
  // The layer's render material; null when it has none.
  const CRhRdkMaterial* LayerRdkMaterial() const { return m_rdkMaterial; }
  void SetLayerRdkMaterial(const CRhRdkMaterial* material) { m_rdkMaterial = material; }
  // The parent layer (with recurse: the top-level ancestor); null for a top-level layer or a
  // layer outside a table.
  const CRhinoLayer* ParentLayer(bool recurse = false) const;
  // Stand-in: the table that holds the layer (set by the table).
  void AttachTable(const CRhinoLayerTable* table) { m_table = table; }

 private:
  const CRhinoLayerTable* m_table = nullptr;
  bool m_reference = false;
  const CRhRdkMaterial* m_rdkMaterial = nullptr;
};

// The document's layers by index. Reads are safe from several threads while the table is not
// edited. An invalid index answers the default layer (a visible layer without material).
class CRhinoLayerTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int LayerCount() const { return static_cast<int>(m_layers.size()); }
  const CRhinoLayer& operator[](int index) const;
  int FindLayerFromId(const ON_UUID& id, bool ignoreDeleted = true) const;
  const CRhinoLayer& DefaultLayer() const { return m_default; }

  // Stand-in: appends a layer and answers its index. When a parent is hidden, its children are
  // hidden in the model as well (ModelIsVisible), as Rhino does; call after adding the parents.
  int AddLayer(const CRhinoLayer& layer);
  CRhinoLayer* LayerForEditing(int index);
  // Replaces the layer's settings (keeping its index and id) and raises the modified event with
  // the old settings. False for an invalid index.
  bool ModifyLayer(const ON_Layer& layer, int index);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<std::unique_ptr<CRhinoLayer>> m_layers;
  CRhinoLayer m_default;
};

// A layer's place in the layer tree: the layer and its direct children, in table order. Create
// lists the children of the layer at layerIndex (-1: the top-level layers); the depth and
// sort arguments are carried for the SDK's shape (the stand-in always lists one level in table
// order), deleted layers are left out when ignoreDeleted.
class CRhinoLayerNode {
 public:
  static std::unique_ptr<CRhinoLayerNode> Create(const CRhinoLayerTable& table, int layerIndex, int sortOrder,
                                                 int depth, bool ignoreDeleted);
  int LayerIndex() const { return m_layerIndex; }
  int ChildCount() const { return static_cast<int>(m_children.size()); }
  // The layer index of child i, -1 for an invalid i.
  int ChildLayerIndex(int i) const { return i >= 0 && i < ChildCount() ? m_children[i] : -1; }

 private:
  int m_layerIndex = -1;
  std::vector<int> m_children;
};

// The layers selected in the layer panel: their indices go into indices; answers their count,
// or -1 when the layer panel is not shown (indices then stays empty).
#if NIMB_RHINO_VERSION >= 8
int RhinoLayerManagerSelectedLayers(CRhinoDoc& doc, ON_SimpleArray<int>& indices);
#else
// Rhino 7: the layer panel of the active document.
int RhinoLayerManagerSelectedLayers(ON_SimpleArray<int>& indices);
#endif
