#pragma once

#include "opennurbs_array.h"
#include "opennurbs_point.h"
#include "opennurbs_uuid.h"
#include "opennurbs_xform.h"

// A texture mapping of the document's mapping table: how a mesh gets texture coordinates.
// The stand-in evaluates every kind as a planar projection through m_Pxyz (x and y of the
// transformed point); the kinds are kept for the plug-in's statistics.
class ON_TextureMapping {
 public:
  enum class TYPE : unsigned int {
    no_mapping = 0,
    srfp_mapping = 1,
    plane_mapping = 2,
    cylinder_mapping = 3,
    sphere_mapping = 4,
    box_mapping = 5,
    mesh_mapping_primitive = 6,
    srf_mapping_primitive = 7,
    brep_mapping_primitive = 8,
    ocs_mapping = 9
  };

  TYPE m_type = TYPE::no_mapping;
  ON_Xform m_Pxyz;  // world point -> mapping space
  ON_Xform m_uvw;   // texture coordinates -> final coordinates

  const ON_UUID& Id() const { return m_id; }
  void SetId(const ON_UUID& id) { m_id = id; }
  bool IsDeleted() const { return m_deleted; }
  void SetDeleted(bool deleted) { m_deleted = deleted; }

  // Texture coordinates of a point (already in object space; objectXform moves it to world space first).
  ON_2dPoint Evaluate(const ON_3dPoint& p, const ON_Xform* objectXform) const;

 private:
  ON_UUID m_id = ON_nil_uuid;
  bool m_deleted = false;
};

// One channel of an object's mapping: channel number, mapping id, object transform.
class ON_MappingChannel {
 public:
  int m_mapping_channel_id = 1;
  ON_UUID m_mapping_id = ON_nil_uuid;
  ON_Xform m_object_xform;
};

// The mapping channels an object holds for one renderer.
class ON_MappingRef {
 public:
  ON_UUID m_plugin_id = ON_nil_uuid;
  ON_SimpleArray<ON_MappingChannel> m_mapping_channels;
};

// Rendering attributes of an object: its mapping references per renderer.
class ON_ObjectRenderingAttributes {
 public:
  ON_SimpleArray<ON_MappingRef> m_mappings;

  // The reference of a renderer, or null.
  const ON_MappingRef* MappingRef(const ON_UUID& pluginId) const;
  // The channel with that number in the renderer's reference, or null.
  const ON_MappingChannel* MappingChannel(const ON_UUID& pluginId, int mappingChannelId) const;
};
