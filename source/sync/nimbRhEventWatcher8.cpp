// Document event watcher: the Rhino 8 forms of the handlers whose tests differ between the
// deliverables (which objects count as renderable, when a layer's visibility counts as changed,
// which attribute changes matter). A Rhino 7 file replaces exactly these functions.
#include "changeSet.h"
#include "nimbFormatters.h"
#include "nimbLog.h"
#include "nimbRhEventWatcher.h"

void NimbRhEventWatcher::OnAddObject(CRhinoDoc& doc, CRhinoObject& object) {
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  if (isRenderableObject(object)) mark(object);
}

void NimbRhEventWatcher::OnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  if (isRenderableObject(object)) mark(object);
}

void NimbRhEventWatcher::OnUnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  if (isRenderableObject(object)) mark(object);
}

namespace {

// True when the mesh modifier of that kind differs: its user data are written out and compared
// byte for byte (two absent ones are equal; the same object is equal without writing).
template <class UserData>
bool meshModifierChanged(const ON_3dmObjectAttributes& now, const ON_3dmObjectAttributes& before) {
  const UserData* newData = UserData::Cast(now.GetUserData(UserData::Uuid()));
  const UserData* oldData = UserData::Cast(before.GetUserData(UserData::Uuid()));
  if (newData == oldData) return false;
  ON_Buffer newBytes, oldBytes;
  if (newData != nullptr) {
    ON_BinaryArchiveBuffer archive(ON::archive_mode::write, &newBytes);
    newData->Write(archive);
  }
  if (oldData != nullptr) {
    ON_BinaryArchiveBuffer archive(ON::archive_mode::write, &oldBytes);
    oldData->Write(archive);
  }
  return ON_Buffer::Compare(newBytes, oldBytes) != 0;
}

bool meshModifiersChanged(const ON_3dmObjectAttributes& now, const ON_3dmObjectAttributes& before) {
  return meshModifierChanged<ON_EdgeSofteningUserData>(now, before) ||
         meshModifierChanged<ON_DisplacementUserData>(now, before) ||
         meshModifierChanged<ON_CurvePipingUserData>(now, before) ||
         meshModifierChanged<ON_ShutLiningUserData>(now, before) ||
         meshModifierChanged<ON_ThickeningUserData>(now, before);
}

// True when the material the object renders with may have changed.
bool materialChanged(const ON_3dmObjectAttributes& now, const ON_3dmObjectAttributes& before,
                     const std::set<int>& commandMaterials) {
  if (now.MaterialSource() != before.MaterialSource()) return true;
  switch (now.MaterialSource()) {
    case ON::object_material_source::material_from_object:
      // The same index counts when this command edited that material: the edit and the
      // attribute change arrive as separate events.
      return now.m_material_index != before.m_material_index || commandMaterials.count(now.m_material_index) > 0;
    case ON::object_material_source::material_from_layer:
      return now.m_layer_index != before.m_layer_index;
    default:
      return false;
  }
}

}  // namespace

void NimbRhEventWatcher::OnModifyObjectAttributes(CRhinoDoc& doc, CRhinoObject& object,
                                                  const CRhinoObjectAttributes& oldAttributes) {
  if (!tracking(doc)) return;
  const ON_3dmObjectAttributes& now = object.Attributes();
  NIMB_LOG_INFO("Obj:{}\nnewAttrs:{}\noldAtts:{}", object, now,
                static_cast<const ON_3dmObjectAttributes&>(oldAttributes));
  bool changed = meshModifiersChanged(now, oldAttributes);
  changed = changed || materialChanged(now, oldAttributes, m_commandMaterials);
  changed = changed || now.IsVisible() != oldAttributes.IsVisible();
  changed = changed || now.TopGroup() != oldAttributes.TopGroup();
  changed = changed || now.m_space != oldAttributes.m_space;
  // Mapping references of two attribute objects never share a pointer: an object with a mapping
  // for the default renderer on either side is sent again.
  const ON_UUID renderer = RhinoApp().GetDefaultRenderApp();
  changed = changed || now.m_rendering_attributes.MappingRef(renderer) !=
                           oldAttributes.m_rendering_attributes.MappingRef(renderer);
  if (changed) mark(object);
}

void NimbRhEventWatcher::LayerTableEvent(layer_event type, const CRhinoLayerTable& table, int index,
                                         const ON_Layer* oldSettings) {
  const CRhinoDoc& doc = table.Document();
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("EventType:{}", type);
  if (type != layer_modified || oldSettings == nullptr || index < 0 || index >= table.LayerCount()) return;
  const CRhinoLayer& layer = table[index];
  const bool materialChanged = layer.RenderMaterialIndex() != oldSettings->RenderMaterialIndex();
  // Both switches must change: a layer whose own switch flips while a parent keeps it hidden in
  // the model shows no difference in the render.
  const bool visibilityChanged =
      layer.IsVisible() != oldSettings->IsVisible() && layer.ModelIsVisible() != oldSettings->ModelIsVisible();
  if (!materialChanged && !visibilityChanged) return;
  ON_SimpleArray<CRhinoObject*> objects;
  doc.LookupObject(layer, objects);
  for (int i = 0; i < objects.Count(); ++i) {
    const CRhinoObject& o = *objects[i];
    if (!isRenderableObject(o)) continue;
    if (materialChanged && o.Attributes().MaterialSource() != ON::object_material_source::material_from_object) {
      mark(o);
    }
    if (visibilityChanged) mark(o);
  }
  const CRhinoInstanceDefinitionTable& definitions = doc.InstanceDefinitionTable();
  for (int d = 0; d < definitions.InstanceDefinitionCount(); ++d) {
    const CRhinoInstanceDefinition* definition = definitions[d];
    if (definition != nullptr && definition->InUse(1) && definition->UsesLayer(index)) {
      m_changeSet->markComponentModified(*definition);
    }
  }
}
