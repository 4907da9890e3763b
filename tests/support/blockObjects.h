// Test helper: block definitions and references added to a document of the RhinoCore stand-in.
// Header-only.
#pragma once

#include <memory>
#include <vector>

#include "rhinoSdk.h"

namespace nimbtest {

// A definition of the given members, which the caller made definition geometry.
inline const CRhinoInstanceDefinition* addBlockDefinition(CRhinoDoc& doc,
                                                          const std::vector<const CRhinoObject*>& members,
                                                          const wchar_t* name = L"") {
  auto definition = std::make_unique<CRhinoInstanceDefinition>(&doc);
  definition->SetId(ON_CreateId());
  definition->SetName(name);
  for (const CRhinoObject* member : members) definition->AddObjectId(member->Id());
  CRhinoInstanceDefinitionTable& table = doc.InstanceDefinitionTable();
  return table[table.AddInstanceDefinition(std::move(definition))];
}

// A reference placing the definition: in the document, or, `inDefinition`, as a member of another;
// on a layer, and in a group when `group` is not -1.
inline const CRhinoObject* addBlockReference(CRhinoDoc& doc, const CRhinoInstanceDefinition& definition,
                                             const ON_Xform& xform, bool inDefinition, int layer = 0, int group = -1) {
  auto reference = std::make_unique<CRhinoInstanceObject>();
  reference->SetInstanceDefinitionId(definition.Id());
  reference->SetInstanceXform(xform);
  reference->AttributesForEditing().m_layer_index = layer;
  if (group != -1) reference->AttributesForEditing().AddToGroup(group);
  reference->SetInstanceDefinitionGeometry(inDefinition);
  return doc.AddObject(std::move(reference));
}

}  // namespace nimbtest
