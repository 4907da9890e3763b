// fmt formatters for host and own types, used by log lines and by names built with fmt.
#pragma once

#include <cstdint>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "rhinoSdk.h"

// Upper-case 8-4-4-4-12 text of an id, no braces: the form folder, bucket and node names use.
std::string formatUuid(const ON_UUID& id);
// The same text in wide characters (renderer node names), without a narrow copy on the way.
std::wstring formatUuidWide(const ON_UUID& id);
// The same wide text held in place, for calls that only pass it on (one per block reference in a
// full push): no allocation.
struct UuidWideText {
  explicit UuidWideText(const ON_UUID& id);
  const wchar_t* c_str() const { return text; }
  wchar_t text[37];
};

// Names of ON::object_type values, built once (thread-safe) and only read afterwards.
const std::unordered_map<unsigned int, std::string>& objectTypeNames();

// Enumerations that print as a name (spec "" or "s") or as a number (spec "d"). A table is a
// specialisation of NimbNameTable<E> with a static entries array of value/name pairs;
// NIMB_NAME_TABLE_FORMATTER(E) then declares E's formatter.
template <class E>
struct NimbNameTable;

// The spec of every name formatter: empty or "s" for the name, "d" for the number; anything
// else throws fmt's "invalid format".
struct NimbNameSpec {
  bool asNumber = false;

  constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    auto end = ctx.end();
    if (it == end || *it == '}') return it;
    if (*it == 's' || *it == 'd') {
      asNumber = *it == 'd';
      ++it;
      if (it == end || *it == '}') return it;
    }
    throw fmt::format_error("invalid format");
  }
};

template <class E>
struct NimbNameTableFormatter : NimbNameSpec {
  template <class FormatContext>
  auto format(const E& value, FormatContext& ctx) const -> decltype(ctx.out()) {
    auto number = static_cast<long long>(value);
    if (!asNumber) {
      for (const auto& [v, name] : NimbNameTable<E>::entries) {
        if (static_cast<long long>(v) == number && name != nullptr && *name != '\0') {
          return fmt::format_to(ctx.out(), "{}", name);
        }
      }
    }
    return fmt::format_to(ctx.out(), "{}", number);
  }
};

#define NIMB_NAME_TABLE_FORMATTER(Type) \
  template <>                           \
  struct fmt::formatter<Type> : NimbNameTableFormatter<Type> {}

template <>
struct NimbNameTable<CRhinoCommand::result> {
  static constexpr std::pair<int, const char*> entries[] = {{0, "success"},         {1, "cancel"},
                                                            {2, "nothing"},         {3, "failure"},
                                                            {4, "unknown_command"}, {5, "cancel_modeless_dialog"}};
};
template <>
struct NimbNameTable<ON::mesh_type> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "default_mesh"}, {1, "render_mesh"}, {2, "analysis_mesh"}, {3, "preview_mesh"}, {4, "any_mesh"}};
};
template <>
struct NimbNameTable<ON::object_material_source> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "material_from_layer"}, {1, "material_from_object"}, {3, "material_from_parent"}};
};
template <>
struct NimbNameTable<ON::object_mode> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "normal_object"}, {1, "hidden_object"}, {2, "locked_object"}, {3, "idef_object"}, {4, "object_mode_count"}};
};

// The event codes of the document's table events, as the event watcher logs them.
template <>
struct NimbNameTable<CRhinoEventWatcher::group_event> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "group_added"}, {1, "group_deleted"}, {2, "group_undeleted"}, {3, "group_modified"}, {4, "group_sorted"}};
};
template <>
struct NimbNameTable<CRhinoEventWatcher::idef_event> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "idef_added"}, {1, "idef_deleted"}, {2, "idef_undeleted"}, {3, "idef_modified"}, {4, "idef_sorted"}};
};
template <>
struct NimbNameTable<CRhinoEventWatcher::layer_event> {
  static constexpr std::pair<int, const char*> entries[] = {{0, "layer_added"},     {1, "layer_deleted"},
                                                            {2, "layer_undeleted"}, {3, "layer_modified"},
                                                            {4, "layer_sorted"},    {5, "layer_current"}};
};
template <>
struct NimbNameTable<CRhinoEventWatcher::material_event> {
  static constexpr std::pair<int, const char*> entries[] = {{0, "material_added"},     {1, "material_deleted"},
                                                            {2, "material_undeleted"}, {3, "material_modified"},
                                                            {4, "material_sorted"},    {5, "material_current"}};
};
template <>
struct NimbNameTable<CRhinoEventWatcher::texture_mapping_event> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "texture_mapping_added"},    {1, "texture_mapping_deleted"}, {2, "texture_mapping_undeleted"},
      {3, "texture_mapping_modified"}, {4, "texture_mapping_sorted"},  {5, "texture_mapping_current"}};
};

NIMB_NAME_TABLE_FORMATTER(CRhinoCommand::result);
NIMB_NAME_TABLE_FORMATTER(CRhinoEventWatcher::group_event);
NIMB_NAME_TABLE_FORMATTER(CRhinoEventWatcher::idef_event);
NIMB_NAME_TABLE_FORMATTER(CRhinoEventWatcher::layer_event);
NIMB_NAME_TABLE_FORMATTER(CRhinoEventWatcher::material_event);
NIMB_NAME_TABLE_FORMATTER(CRhinoEventWatcher::texture_mapping_event);
NIMB_NAME_TABLE_FORMATTER(ON::mesh_type);
NIMB_NAME_TABLE_FORMATTER(ON::object_material_source);
NIMB_NAME_TABLE_FORMATTER(ON::object_mode);


// ON::object_type: the same spec rules, names from objectTypeNames().
template <>
struct fmt::formatter<ON::object_type> : NimbNameSpec {
  template <class FormatContext>
  auto format(const ON::object_type& value, FormatContext& ctx) const -> decltype(ctx.out()) {
    auto number = static_cast<unsigned int>(value);
    if (!asNumber) {
      const auto& names = objectTypeNames();
      if (auto it = names.find(number); it != names.end() && !it->second.empty()) {
        return fmt::format_to(ctx.out(), "{}", it->second);
      }
    }
    return fmt::format_to(ctx.out(), "{}", number);
  }
};

// Wide text as UTF-8; width, fill, alignment and precision apply.
template <>
struct fmt::formatter<ON_wString> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const ON_wString& s, FormatContext& ctx) const -> decltype(ctx.out()) {
    ON_String narrow(s);
    return fmt::formatter<std::string_view>::format(std::string_view(narrow.Array(), narrow.Length()), ctx);
  }
};

// Any spec is accepted and ignored.
template <>
struct fmt::formatter<ON_UUID> {
  constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <class FormatContext>
  auto format(const ON_UUID& id, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::format_to(ctx.out(), "{}", formatUuid(id));
  }
};

// "(x, y, z)", the spec applied to each coordinate.
template <class P>
struct NimbTripleFormatter : fmt::formatter<double> {
  template <class FormatContext>
  auto format(const P& p, FormatContext& ctx) const -> decltype(ctx.out()) {
    auto out = fmt::format_to(ctx.out(), "(");
    ctx.advance_to(out);
    out = fmt::formatter<double>::format(p.x, ctx);
    out = fmt::format_to(out, ", ");
    ctx.advance_to(out);
    out = fmt::formatter<double>::format(p.y, ctx);
    out = fmt::format_to(out, ", ");
    ctx.advance_to(out);
    out = fmt::formatter<double>::format(p.z, ctx);
    return fmt::format_to(out, ")");
  }
};
template <>
struct fmt::formatter<ON_3dPoint> : NimbTripleFormatter<ON_3dPoint> {};
template <>
struct fmt::formatter<ON_3dVector> : NimbTripleFormatter<ON_3dVector> {};

// "(a, b, c)", the spec applied to each element; "()" when empty.
template <>
struct fmt::formatter<ON_SimpleArray<int>> : fmt::formatter<int> {
  template <class FormatContext>
  auto format(const ON_SimpleArray<int>& a, FormatContext& ctx) const -> decltype(ctx.out()) {
    auto out = fmt::format_to(ctx.out(), "(");
    for (int i = 0; i < a.Count(); ++i) {
      if (i > 0) out = fmt::format_to(out, ", ");
      ctx.advance_to(out);
      out = fmt::formatter<int>::format(a[i], ctx);
    }
    return fmt::format_to(out, ")");
  }
};

// Accepts a string spec and ignores it.
struct NimbIgnoredSpec {
  constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
};

template <>
struct fmt::formatter<CRhinoObject> : NimbIgnoredSpec {
  template <class FormatContext>
  auto format(const CRhinoObject& o, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::format_to(ctx.out(), "Ptr:{},Id:{},Meshable:{},Type:{},InstanceDefinitionGeometry:{}", fmt::ptr(&o),
                          o.Id(), o.IsMeshable(ON::mesh_type::render_mesh), o.ObjectType(),
                          o.IsInstanceDefinitionGeometry());
  }
};

template <>
struct fmt::formatter<ON_3dmObjectAttributes> : NimbIgnoredSpec {
  template <class FormatContext>
  auto format(const ON_3dmObjectAttributes& a, FormatContext& ctx) const -> decltype(ctx.out()) {
    ON_SimpleArray<int> groups;
    a.GetGroupList(groups);
    return fmt::format_to(ctx.out(),
                          "Id:{},Ptr:{},Visibile:{},MaterialSource:{},Mode:{},LayerIndex:{},MaterialIndex:{},"
                          "TopGroup:{},Group:{}",
                          a.m_uuid, fmt::ptr(&a), a.IsVisible(), a.MaterialSource(), a.Mode(), a.m_layer_index,
                          a.m_material_index, a.TopGroup(), groups);
  }
};
