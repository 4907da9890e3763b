// The log formatters: how host and own types appear in log lines and in names built with fmt.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "exportOptions.h"
#include "nimbFormatters.h"
#include "nimbMaterialRecord.h"

namespace {

// Fixed id shared by the object, the attributes and the uuid rows. Every row expects it printed in
// upper case with hyphens, although the source string here is in lower case.
const ON_UUID kId = ON_UuidFromString(L"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3");

// A meshable brep that is part of a block definition, to see every field of the object line.
class BrepObject : public CRhinoObject {
 public:
  // Gives the object line a value for each of its fields: the id is set in the attributes and the
  // block-definition flag is turned on, so the row expects Id:0A1B2C3D-... and
  // InstanceDefinitionGeometry:true.
  BrepObject() {
    m_attributes.m_uuid = kId;
    SetInstanceDefinitionGeometry(true);
  }
  // Reported as brep_object, which the object row expects after Type:.
  ON::object_type ObjectType() const override { return ON::brep_object; }
  // Answers true only for render meshes, so Meshable:true in the object row holds only if the
  // formatter asks about the render mesh type.
  bool IsMeshable(ON::mesh_type type) const override { return type == ON::mesh_type::render_mesh; }
};

// Formats a pointer with fmt::ptr, so the expected object and attributes lines are built from the
// live address rather than a fixed one that changes from run to run.
std::string ptrText(const void* p) { return fmt::format("{}", fmt::ptr(p)); }

TEST(Formatters, ValuesPrintAsTheirSpecSays) {
  // Two group indices in the order they are appended. The array rows expect them in that order
  // inside parentheses, and the :03d row shows the spec applied to each item, giving (003, 012).
  ON_SimpleArray<int> groups;
  groups.Append(3);
  groups.Append(12);
  BrepObject object;
  // Attributes with each printed field set away from its default, so a field that was skipped or
  // printed in the wrong place changes the expected line.
  ON_3dmObjectAttributes attributes;
  attributes.m_uuid = kId;
  attributes.m_layer_index = 2;
  attributes.m_material_index = 5;
  attributes.SetMaterialSource(ON::object_material_source::material_from_parent);
  attributes.SetMode(ON::object_mode::locked_object);
  // Groups 7 and then 9. The expected line shows TopGroup:9, the one added last, and Group:(7, 9)
  // printed through the int array formatter.
  attributes.AddToGroup(7);
  attributes.AddToGroup(9);

  // One expectation per row. Because every row goes through one loop, what is the only thing that
  // tells a failing row apart.
  struct Row {
    const char* what;
    std::string got;
    std::string want;
  };
  // Every text is formatted while the table is built, so a formatter that throws fails the whole
  // test before any row is compared. The rows cover the empty spec, :s and :d for enums, and
  // values outside each name table, which fall back to their number: TextureType(10) prints 10.
  // They also cover width, fill and precision on wide text.
  const Row rows[] = {
      {"command result, empty spec", fmt::format("{}", CRhinoCommand::cancel), "cancel"},
      {"command result, s", fmt::format("{:s}", CRhinoCommand::cancel), "cancel"},
      {"command result, d", fmt::format("{:d}", CRhinoCommand::cancel), "1"},
      {"command result outside the table", fmt::format("{}", CRhinoCommand::exit_rhino), "268435455"},
      {"material source without an entry", fmt::format("{}", ON::object_material_source(2)), "2"},
      {"material source 3", fmt::format("{}", ON::object_material_source::material_from_parent),
       "material_from_parent"},
      {"mesh type", fmt::format("{}", ON::mesh_type::render_mesh), "render_mesh"},
      {"group event", fmt::format("{}", CRhinoEventWatcher::group_sorted), "group_sorted"},
      {"block definition event", fmt::format("{}", CRhinoEventWatcher::idef_undeleted), "idef_undeleted"},
      {"layer event", fmt::format("{}", CRhinoEventWatcher::layer_modified), "layer_modified"},
      {"layer event current", fmt::format("{}", CRhinoEventWatcher::layer_event(5)), "layer_current"},
      {"layer event, d", fmt::format("{:d}", CRhinoEventWatcher::layer_modified), "3"},
      {"material event", fmt::format("{:s}", CRhinoEventWatcher::material_added), "material_added"},
      {"material event current", fmt::format("{}", CRhinoEventWatcher::material_event(5)), "material_current"},
      {"texture mapping event", fmt::format("{}", CRhinoEventWatcher::tm_deleted), "texture_mapping_deleted"},
      {"texture mapping event sorted", fmt::format("{}", CRhinoEventWatcher::texture_mapping_event(4)),
       "texture_mapping_sorted"},
      {"group event outside the table", fmt::format("{}", CRhinoEventWatcher::group_event(5)), "5"},
      {"texture type", fmt::format("{}", TextureType::AOTexture), "AOTexture"},
      {"texture type last", fmt::format("{}", TextureType::OpacityTexture), "OpacityTexture"},
      {"texture type, d", fmt::format("{:d}", TextureType::HeightTexture), "8"},
      {"texture type outside the table", fmt::format("{}", TextureType(10)), "10"},
      {"texture type by name", formatTextureType(TextureType::VideoTexture), "VideoTexture"},
      {"texture type by name outside the table", formatTextureType(TextureType(-1)), "-1"},
      {"export mode", fmt::format("{}", ExportMode::ByDoc), "ByDoc"},
      {"export mode layers", fmt::format("{}", ExportMode::ByLayerSelection), "ByLayerSelection"},
      {"export mode objects", fmt::format("{:s}", ExportMode::ByObjectSelection), "ByObjectSelection"},
      {"export mode, d", fmt::format("{:d}", ExportMode::ByObjectSelection), "2"},
      {"export mode outside the table", fmt::format("{}", ExportMode(3)), "3"},
      {"object mode", fmt::format("{}", ON::object_mode::object_mode_count), "object_mode_count"},
      {"object type any", fmt::format("{}", ON::any_object), "any_object"},
      {"object type, d", fmt::format("{:d}", ON::any_object), "4294967295"},
      {"combined object type filter", fmt::format("{}", ON::object_type(3)), "3"},
      {"mesh component reference", fmt::format("{}", ON::meshcomponent_reference), "meshcomponent_reference"},
      {"uuid", fmt::format("{}", kId), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3"},
      {"uuid, width spec ignored", fmt::format("{:40}", kId), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3"},
      {"uuid function", formatUuid(kId), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3"},
      {"nil uuid", formatUuid(ON_nil_uuid), "00000000-0000-0000-0000-000000000000"},
      {"point", fmt::format("{}", ON_3dPoint(1, 2.5, 0)), "(1, 2.5, 0)"},
      {"point, .2f", fmt::format("{:.2f}", ON_3dPoint(1, 2.5, 0)), "(1.00, 2.50, 0.00)"},
      {"vector", fmt::format("{}", ON_3dVector(-0.5, 0, 1e20)), "(-0.5, 0, 1e+20)"},
      {"int array", fmt::format("{}", groups), "(3, 12)"},
      {"int array, 03d", fmt::format("{:03d}", groups), "(003, 012)"},
      {"empty int array", fmt::format("{}", ON_SimpleArray<int>()), "()"},
      {"wide text", fmt::format("{}", ON_wString(L"Gr\u00fcn \u6750\u8d28 \U0001F600")),
       "Gr\xC3\xBCn \xE6\x9D\x90\xE8\xB4\xA8 \xF0\x9F\x98\x80"},
      {"wide text, width and alignment", fmt::format("[{:>6}]", ON_wString(L"ab")), "[    ab]"},
      {"wide text, fill", fmt::format("[{:*<4}]", ON_wString(L"ab")), "[ab**]"},
      {"wide text, precision", fmt::format("{:.3}", ON_wString(L"abcdef")), "abc"},
      {"object", fmt::format("{}", static_cast<const CRhinoObject&>(object)),
       "Ptr:" + ptrText(&object) +
           ",Id:0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3,Meshable:true,Type:brep_object,InstanceDefinitionGeometry:true"},
      {"attributes", fmt::format("{}", attributes),
       "Id:0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3,Ptr:" + ptrText(&attributes) +
           ",Visibile:true,MaterialSource:material_from_parent,Mode:locked_object,LayerIndex:2,MaterialIndex:5,"
           "TopGroup:9,Group:(7, 9)"},
  };
  // EXPECT rather than ASSERT, so every row that does not match is reported in the same run.
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
  // Pins the pointer text that the object and attributes rows rely on to 0x followed by lower-case
  // hex digits.
  EXPECT_TRUE(std::regex_match(ptrText(&object), std::regex("0x[0-9a-f]+")));
}

// Each spec here is one the formatters refuse: a letter other than s or d, two letters, or a width
// or alignment. fmt::runtime stops fmt from checking the spec at compile time, so the refusal
// happens inside format() as a fmt::format_error.
TEST(Formatters, InvalidSpecThrowsInvalidFormat) {
  const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
      {"command result, x", [] { return fmt::format(fmt::runtime("{:x}"), CRhinoCommand::cancel); }},
      {"command result, two letters", [] { return fmt::format(fmt::runtime("{:sd}"), CRhinoCommand::cancel); }},
      {"command result, width", [] { return fmt::format(fmt::runtime("{:5}"), CRhinoCommand::cancel); }},
      {"mesh type, x", [] { return fmt::format(fmt::runtime("{:x}"), ON::mesh_type::any_mesh); }},
      {"object type, x", [] { return fmt::format(fmt::runtime("{:x}"), ON::brep_object); }},
      {"object type, ds", [] { return fmt::format(fmt::runtime("{:ds}"), ON::brep_object); }},
      {"layer event, x", [] { return fmt::format(fmt::runtime("{:x}"), CRhinoEventWatcher::layer_added); }},
      {"texture type, x", [] { return fmt::format(fmt::runtime("{:x}"), TextureType::AOTexture); }},
      {"export mode, >8", [] { return fmt::format(fmt::runtime("{:>8}"), ExportMode::ByDoc); }},
  };
  // Each case runs in its own try block, so a case that prints does not stop the cases after it.
  for (const auto& [what, format] : cases) {
    try {
      std::string text = format();
      // Reached only when formatting returned. The printed text is shown so the failure tells
      // which formatter accepted the spec.
      ADD_FAILURE() << what << " printed " << text;
    } catch (const fmt::format_error& e) {
      // The message must be fmt's own invalid format, not another error raised from inside the
      // formatter.
      EXPECT_STREQ(e.what(), "invalid format") << what;
    }
  }
}

}  // namespace
