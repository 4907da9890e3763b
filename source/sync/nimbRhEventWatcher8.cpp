// Document event watcher, Rhino 8: which attribute changes matter (layer, mesh modifiers, material,
// visibility, group, space, the default renderer's mapping) and when a layer's visibility counts
// as changed (its own switch or its model visibility).
#include "nimbRhEventWatcher.h"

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

bool attributeChangeMatters(const ON_3dmObjectAttributes& now, const ON_3dmObjectAttributes& oldAttributes,
                            const std::set<int>& commandMaterials) {
  // The layer decides the object's bucket and whether it shows, whatever its material source.
  bool changed = now.m_layer_index != oldAttributes.m_layer_index;
  changed = changed || meshModifiersChanged(now, oldAttributes);
  changed = changed || materialChanged(now, oldAttributes, commandMaterials);
  changed = changed || now.IsVisible() != oldAttributes.IsVisible();
  changed = changed || now.TopGroup() != oldAttributes.TopGroup();
  changed = changed || now.m_space != oldAttributes.m_space;
  // Mapping references of two attribute objects never share a pointer: an object with a mapping
  // for the default renderer on either side is sent again.
  const ON_UUID renderer = RhinoApp().GetDefaultRenderApp();
  return changed || now.m_rendering_attributes.MappingRef(renderer) !=
                        oldAttributes.m_rendering_attributes.MappingRef(renderer);
}

bool layerVisibilityChanged(const ON_Layer& layer, const ON_Layer& oldSettings) {
  // Either switch: a layer shown or hidden only in the model (a parent switched, or its own model
  // visibility) adds or removes its objects as surely as its own switch does. Where the render
  // stays the same, the marked objects are filed where they already are.
  return layer.IsVisible() != oldSettings.IsVisible() || layer.ModelIsVisible() != oldSettings.ModelIsVisible();
}

