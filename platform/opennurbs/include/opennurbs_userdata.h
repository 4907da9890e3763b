// User data attached to openNURBS objects, the byte buffer and the writing archive that compare
// it, and the mesh-modifier user data of object attributes (edge softening, displacement, curve
// piping, shut lining, thickening).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "opennurbs_defines.h"
#include "opennurbs_object.h"
#include "opennurbs_uuid.h"

// A growable block of bytes.
class ON_Buffer {
 public:
  std::uint64_t Size() const { return m_bytes.size(); }
  bool Write(std::uint64_t size, const void* data) {
    const auto* p = static_cast<const unsigned char*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return true;
  }
  // Orders by size, then by content: 0 when both hold the same bytes.
  static int Compare(const ON_Buffer& a, const ON_Buffer& b) {
    if (a.m_bytes.size() != b.m_bytes.size()) return a.m_bytes.size() < b.m_bytes.size() ? -1 : 1;
    if (a.m_bytes.empty()) return 0;
    const int c = std::memcmp(a.m_bytes.data(), b.m_bytes.data(), a.m_bytes.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

 private:
  std::vector<unsigned char> m_bytes;
};

// An archive that values are written into.
class ON_BinaryArchive {
 public:
  virtual ~ON_BinaryArchive() = default;
  virtual bool WriteByte(std::size_t count, const void* data) = 0;
  bool WriteBool(bool b) {
    const unsigned char c = b ? 1 : 0;
    return WriteByte(1, &c);
  }
  bool WriteInt(int i) { return WriteByte(sizeof i, &i); }
  bool WriteDouble(double d) { return WriteByte(sizeof d, &d); }
  bool WriteUuid(const ON_UUID& id) { return WriteByte(sizeof id, &id); }
};

// An archive over an ON_Buffer. Only the write mode is implemented.
class ON_BinaryArchiveBuffer : public ON_BinaryArchive {
 public:
  ON_BinaryArchiveBuffer(ON::archive_mode mode, ON_Buffer* buffer) : m_mode(mode), m_buffer(buffer) {}
  bool WriteByte(std::size_t count, const void* data) override {
    if (m_buffer == nullptr || m_mode != ON::archive_mode::write) return false;
    return m_buffer->Write(count, data);
  }

 private:
  ON::archive_mode m_mode;
  ON_Buffer* m_buffer;
};

// Data a plug-in or openNURBS attaches to an object, found by its id (m_userdata_uuid).
class ON_UserData : public ON_Object {
 public:
  ON_UUID m_userdata_uuid = ON_nil_uuid;
  virtual bool Write(ON_BinaryArchive& archive) const = 0;
};

// The mesh modifiers of an object's attributes. Each class's Uuid() is its user-data id.
#define NIMB_ON_MESH_MODIFIER_USERDATA(ClassName, IdText)                                        \
  static ON_UUID Uuid() {                                                                        \
    static const ON_UUID id = ON_UuidFromString(IdText);                                         \
    return id;                                                                                   \
  }                                                                                              \
  static const ClassName* Cast(const ON_Object* o) { return dynamic_cast<const ClassName*>(o); } \
  ClassName() { m_userdata_uuid = Uuid(); }

class ON_EdgeSofteningUserData : public ON_UserData {
 public:
  NIMB_ON_MESH_MODIFIER_USERDATA(ON_EdgeSofteningUserData, "8CBE6160-5CBD-4B4D-8DDE-2A4A2C8A7E51")
  bool m_on = true;
  double m_softening = 0.1;
  bool m_chamfer = false;
  bool Write(ON_BinaryArchive& a) const override {
    return a.WriteBool(m_on) && a.WriteDouble(m_softening) && a.WriteBool(m_chamfer);
  }
};

class ON_DisplacementUserData : public ON_UserData {
 public:
  NIMB_ON_MESH_MODIFIER_USERDATA(ON_DisplacementUserData, "F293B2C4-4B8B-4A0F-A3E8-4C7B3B1F0C21")
  bool m_on = true;
  ON_UUID m_texture = ON_nil_uuid;
  double m_black = 0.0, m_white = 1.0;
  bool Write(ON_BinaryArchive& a) const override {
    return a.WriteBool(m_on) && a.WriteUuid(m_texture) && a.WriteDouble(m_black) && a.WriteDouble(m_white);
  }
};

class ON_CurvePipingUserData : public ON_UserData {
 public:
  NIMB_ON_MESH_MODIFIER_USERDATA(ON_CurvePipingUserData, "2B0F5B8E-7E2C-4C55-9D0A-61A4E9B3D7C2")
  bool m_on = true;
  double m_radius = 1.0;
  int m_segments = 16;
  bool Write(ON_BinaryArchive& a) const override {
    return a.WriteBool(m_on) && a.WriteDouble(m_radius) && a.WriteInt(m_segments);
  }
};

class ON_ShutLiningUserData : public ON_UserData {
 public:
  NIMB_ON_MESH_MODIFIER_USERDATA(ON_ShutLiningUserData, "7C4A2D1E-3F6B-4E8A-B5C9-0D2E4F6A8B13")
  bool m_on = true;
  bool m_faceted = false;
  bool Write(ON_BinaryArchive& a) const override { return a.WriteBool(m_on) && a.WriteBool(m_faceted); }
};

class ON_ThickeningUserData : public ON_UserData {
 public:
  NIMB_ON_MESH_MODIFIER_USERDATA(ON_ThickeningUserData, "A1D3C5E7-9B2F-4D6A-8C0E-2F4B6D8A0C35")
  bool m_on = true;
  double m_distance = 0.1;
  bool m_solid = true;
  bool Write(ON_BinaryArchive& a) const override {
    return a.WriteBool(m_on) && a.WriteDouble(m_distance) && a.WriteBool(m_solid);
  }
};

#undef NIMB_ON_MESH_MODIFIER_USERDATA
