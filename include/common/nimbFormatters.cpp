#include "nimbFormatters.h"

namespace {

// Writes the 36 characters of an id's text to `text` (anything indexable by position), digit by
// digit: the push names a node by an id for every block reference, and a format string of eleven
// fields costs several times as much.
template <class Text>
void writeUuidText(const ON_UUID& id, Text& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto put = [&text](std::size_t at, std::uint64_t value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0; value >>= 4) text[at + i] = kDigits[value & 0xF];
  };
  std::uint64_t tail = 0;
  for (int i = 2; i < 8; ++i) tail = (tail << 8) | id.Data4[i];
  put(0, id.Data1, 8);
  put(9, id.Data2, 4);
  put(14, id.Data3, 4);
  put(19, (std::uint64_t{id.Data4[0]} << 8) | id.Data4[1], 4);
  put(24, tail, 12);
  for (const std::size_t at : {std::size_t{8}, std::size_t{13}, std::size_t{18}, std::size_t{23}}) text[at] = '-';
}

template <class Text>
Text uuidText(const ON_UUID& id) {
  Text text(36, '-');
  writeUuidText(id, text);
  return text;
}

}  // namespace

std::string formatUuid(const ON_UUID& id) { return uuidText<std::string>(id); }

std::wstring formatUuidWide(const ON_UUID& id) { return uuidText<std::wstring>(id); }

UuidWideText::UuidWideText(const ON_UUID& id) {
  writeUuidText(id, text);
  text[36] = L'\0';
}

const std::unordered_map<unsigned int, std::string>& objectTypeNames() {
  // Built on first use under the language's static-initialisation guarantee, so readers on
  // worker threads wait for a filling in progress and take no lock afterwards.
  static const std::unordered_map<unsigned int, std::string> names = {
      {0u, "unknown_object_type"},
      {1u, "point_object"},
      {2u, "pointset_object"},
      {4u, "curve_object"},
      {8u, "surface_object"},
      {16u, "brep_object"},
      {32u, "mesh_object"},
      {64u, "layer_object"},
      {128u, "material_object"},
      {256u, "light_object"},
      {512u, "annotation_object"},
      {1024u, "userdata_object"},
      {2048u, "instance_definition"},
      {4096u, "instance_reference"},
      {8192u, "text_dot"},
      {0x4000u, "grip_object"},
      {0x8000u, "detail_object"},
      {0x10000u, "hatch_object"},
      {0x20000u, "morph_control_object"},
      {0x40000u, "subd_object"},
      {0x80000u, "loop_object"},
      {0x100000u, "brepvertex_filter"},
      {0x200000u, "polysrf_filter"},
      {0x400000u, "edge_filter"},
      {0x800000u, "polyedge_filter"},
      {0x1000000u, "meshvertex_filter"},
      {0x2000000u, "meshedge_filter"},
      {0x4000000u, "meshface_filter"},
      {0x7000000u, "meshcomponent_reference"},
      {0x8000000u, "cage_object"},
      {0x10000000u, "phantom_object"},
      {0x20000000u, "clipplane_object"},
      {0x40000000u, "extrusion_object"},
      {0xFFFFFFFFu, "any_object"},
  };
  return names;
}
