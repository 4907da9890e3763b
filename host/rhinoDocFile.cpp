// Reads the host's JSON document file into the stand-in document.
#include "rhinoDocFile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"

namespace rhinodocfile {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::wstring wide(const std::string& s) { return ON_wString(s.c_str()).str(); }

ON_UUID idOr(const json& j, const char* key) {
  if (!j.contains(key)) return ON_CreateId();
  ON_UUID id = ON_UuidFromString(j.at(key).get<std::string>().c_str());
  if (ON_UuidIsNil(id)) fail(std::string("not an id: ") + j.at(key).get<std::string>());
  return id;
}

ON_3dPoint point3(const json& j) {
  if (!j.is_array() || j.size() != 3) fail("a point needs three numbers");
  return ON_3dPoint(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
}

ON_Color color8(const json& j) {
  if (!j.is_array() || j.size() < 3) fail("a colour needs three numbers 0..255");
  return ON_Color(j[0].get<int>(), j[1].get<int>(), j[2].get<int>());
}

ON_4fColor colorF(const json& j) {
  if (!j.is_array() || j.size() < 3) fail("a colour needs three numbers 0..1");
  return ON_4fColor(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f);
}

// "xform": 16 numbers row by row; otherwise scale, then rotateZ (degrees), then translate.
ON_Xform xformOf(const json& j) {
  ON_Xform x(1.0);
  if (j.contains("xform")) {
    const json& m = j.at("xform");
    if (!m.is_array() || m.size() != 16) fail("an xform needs 16 numbers, row by row");
    for (int i = 0; i < 16; ++i) x.m_xform[i / 4][i % 4] = m[i].get<double>();
    return x;
  }
  if (j.contains("scale")) {
    const json& s = j.at("scale");
    x = s.is_array() ? ON_Xform::DiagonalTransformation(s[0].get<double>(), s[1].get<double>(), s[2].get<double>())
                     : ON_Xform::DiagonalTransformation(s.get<double>(), s.get<double>(), s.get<double>());
  }
  if (j.contains("rotateZ")) {
    x = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(j.at("rotateZ").get<double>()), ON_3dVector::ZAxis,
                                         ON_3dPoint::Origin) *
        x;
  }
  if (j.contains("translate")) x = ON_Xform::TranslationTransformation(ON_3dVector(point3(j.at("translate")))) * x;
  return x;
}

// A box as six quads with outward normals and 0..1 texture coordinates per side.
std::shared_ptr<ON_Mesh> boxMesh(const json& j) {
  ON_3dPoint a = point3(j.at("min")), b = point3(j.at("max"));
  auto mesh = std::make_shared<ON_Mesh>();
  struct Side {
    ON_3fVector n;
    int axis;  // the fixed axis
    bool high;
  };
  const Side sides[] = {{{0, 0, -1}, 2, false}, {{0, 0, 1}, 2, true},   {{0, -1, 0}, 1, false},
                        {{0, 1, 0}, 1, true},   {{-1, 0, 0}, 0, false}, {{1, 0, 0}, 0, true}};
  for (const Side& s : sides) {
    int u = (s.axis + 1) % 3, v = (s.axis + 2) % 3;
    int base = mesh->VertexCount();
    for (int k = 0; k < 4; ++k) {
      ON_3dPoint p;
      p[s.axis] = s.high ? b[s.axis] : a[s.axis];
      bool hu = k == 1 || k == 2, hv = k >= 2;
      p[u] = hu ? b[u] : a[u];
      p[v] = hv ? b[v] : a[v];
      mesh->m_V.Append(ON_3fPoint(float(p.x), float(p.y), float(p.z)));
      mesh->m_N.Append(s.n);
      mesh->m_T.Append(ON_2fPoint(hu ? 1.0f : 0.0f, hv ? 1.0f : 0.0f));
    }
    ON_MeshFace f;
    if (s.high) {
      f.vi[0] = base, f.vi[1] = base + 1, f.vi[2] = base + 2, f.vi[3] = base + 3;
    } else {
      f.vi[0] = base, f.vi[1] = base + 3, f.vi[2] = base + 2, f.vi[3] = base + 1;
    }
    mesh->m_F.Append(f);
  }
  return mesh;
}

std::shared_ptr<const ON_Mesh> meshOf(const json& j) {
  if (j.contains("box")) return boxMesh(j.at("box"));
  auto mesh = std::make_shared<ON_Mesh>();
  for (const json& p : j.at("vertices")) {
    ON_3dPoint q = point3(p);
    mesh->m_V.Append(ON_3fPoint(float(q.x), float(q.y), float(q.z)));
  }
  if (j.value("doublePrecision", false)) {
    mesh->DoublePrecisionVertices();
    int i = 0;
    for (const json& p : j.at("vertices")) mesh->DoublePrecisionVertices()[i++] = point3(p);
  }
  if (j.contains("normals")) {
    for (const json& n : j.at("normals")) {
      ON_3dPoint q = point3(n);
      mesh->m_N.Append(ON_3fVector(float(q.x), float(q.y), float(q.z)));
    }
  }
  if (j.contains("uvs")) {
    for (const json& t : j.at("uvs")) mesh->m_T.Append(ON_2fPoint(t.at(0).get<float>(), t.at(1).get<float>()));
  }
  const int n = mesh->VertexCount();
  for (const json& f : j.at("faces")) {
    if (!f.is_array() || (f.size() != 3 && f.size() != 4)) fail("a face needs three or four vertex indices");
    ON_MeshFace face;
    for (int k = 0; k < 4; ++k) face.vi[k] = f[k < int(f.size()) ? k : 2].get<int>();
    for (int k = 0; k < 4; ++k) {
      if (face.vi[k] < 0 || face.vi[k] >= n) fail("a face names a vertex the mesh does not have");
    }
    mesh->m_F.Append(face);
  }
  return mesh;
}

std::vector<std::shared_ptr<const ON_Mesh>> meshesOf(const json& o) {
  std::vector<std::shared_ptr<const ON_Mesh>> meshes;
  if (o.contains("mesh")) meshes.push_back(meshOf(o.at("mesh")));
  if (o.contains("meshes")) {
    for (const json& m : o.at("meshes")) meshes.push_back(meshOf(m));
  }
  return meshes;
}

int usageOf(const json& j) {
  static const std::map<std::string, int> names = {
      {"diffuse", 1},          {"transparency", 2},        {"bump", 4},          {"environment", 8},
      {"metallic", 0x100},     {"specular", 0x200},        {"roughness", 0x800}, {"emission", 0x100000},
      {"occlusion", 0x200000}, {"displacement", 0x800000}, {"alpha", 0x2000000}};
  if (j.is_number_integer()) return j.get<int>();
  auto it = names.find(j.get<std::string>());
  if (it == names.end()) fail("unknown texture usage: " + j.get<std::string>());
  return it->second;
}

CRhRdkTexture::projection_modes projectionOf(const std::string& s) {
  using P = CRhRdkTexture::projection_modes;
  static const std::map<std::string, P> names = {{"mappingChannel", P::mapping_channel},
                                                 {"view", P::view},
                                                 {"wcs", P::wcs},
                                                 {"emap", P::emap},
                                                 {"wcsBox", P::wcs_box},
                                                 {"screen", P::screen}};
  auto it = names.find(s);
  if (it == names.end()) fail("unknown projection: " + s);
  return it->second;
}

// The local mapping of a texture: scale by repeat, rotate (degrees) and offset, or "xform".
ON_Xform textureXform(const json& t) {
  if (t.contains("xform")) return xformOf(t);
  ON_Xform x(1.0);
  if (t.contains("repeat"))
    x = ON_Xform::DiagonalTransformation(t["repeat"][0].get<double>(), t["repeat"][1].get<double>(), 1.0);
  if (t.contains("rotation")) {
    x = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(t.at("rotation").get<double>()), ON_3dVector::ZAxis,
                                         ON_3dPoint::Origin) *
        x;
  }
  if (t.contains("offset")) {
    x = ON_Xform::TranslationTransformation(t["offset"][0].get<double>(), t["offset"][1].get<double>(), 0.0) * x;
  }
  return x;
}

class Loader {
 public:
  Loader(CRhinoDoc& doc, fs::path folder) : m_doc(doc), m_rdk(CRhRdkDocument::Get(doc)), m_folder(std::move(folder)) {}

  // The layer panel's state goes with the document: shown unless "shown" is false, with the
  // named layers selected.
  void layerPanel(const json& panel) {
    std::vector<int> selected;
    for (const json& l : panel.value("selected", json::array())) selected.push_back(layerIndex(l));
    rhinohost::setLayerPanel(panel.value("shown", true), std::move(selected));
  }

  void run(const json& root) {
    units(root);
    if (!root.value("defaultMaterial", true)) m_rdk.SetDefaultMaterial(nullptr);
    if (root.contains("textureFolders")) {
      std::vector<std::wstring> folders;
      for (const json& f : root.at("textureFolders")) folders.push_back(resolve(f.get<std::string>()));
      rdkhost::setFindFileFolders(folders);
    }
    for (const json& m : root.value("materials", json::array())) material(m);
    for (const json& l : root.value("layers", json::array())) layer(l);
    if (m_doc.LayerTable().LayerCount() == 0) {
      CRhinoLayer def;
      def.SetName(L"Default");
      m_doc.LayerTable().AddLayer(def);
    }
    layerPanel(root.value("layerPanel", json::object()));
    for (const json& g : root.value("groups", json::array())) group(g);
    for (const json& t : root.value("textureMappings", json::array())) mapping(t);
    // Definitions first (their ids), then their objects, so references can name any of them.
    for (const json& b : root.value("blocks", json::array())) {
      auto def = std::make_unique<CRhinoInstanceDefinition>(&m_doc);
      def->SetId(idOr(b, "id"));
      def->SetName(wide(b.value("name", std::string())).c_str());
      m_blocks[b.value("name", std::string())] = def->Id();
      m_doc.InstanceDefinitionTable().AddInstanceDefinition(std::move(def));
    }
    int d = 0;
    for (const json& b : root.value("blocks", json::array())) {
      CRhinoInstanceDefinition* def = m_doc.InstanceDefinitionTable().DefinitionForEditing(d++);
      for (const json& o : b.value("objects", json::array())) def->AddObjectId(object(o, true)->Id());
    }
    for (const json& o : root.value("objects", json::array())) object(o, false);
    for (auto& [object, owners] : m_customs) customMeshes(*object, owners);
    for (const json& l : root.value("lights", json::array())) light(l);
    for (const json& v : root.value("namedViews", json::array())) {
      ON_3dmView view;
      view.m_name = ON_wString(wide(v.value("name", std::string())));
      view.m_named_view_id = idOr(v, "id");
      view.m_vp = camera(v);
      m_doc.Properties().AddNamedView(view);
    }
    if (root.contains("view")) {
      const json& v = root.at("view");
      rhinohost::createView(&m_doc, camera(v), v.value("width", 800), v.value("height", 600));
    }
  }

 private:
  std::wstring resolve(const std::string& path) {
    // Windows paths stay as stored: they name places on another machine, found (or not) by the lookup.
    if (path.size() > 1 && (path[1] == ':' || path[0] == '\\')) return wide(path);
    fs::path p(path);
    return (p.is_absolute() ? p : m_folder / p).lexically_normal().wstring();
  }

  void units(const json& root) {
    static const std::map<std::string, ON::LengthUnitSystem> names = {
        {"none", ON::LengthUnitSystem::None},
        {"millimeters", ON::LengthUnitSystem::Millimeters},
        {"centimeters", ON::LengthUnitSystem::Centimeters},
        {"meters", ON::LengthUnitSystem::Meters},
        {"inches", ON::LengthUnitSystem::Inches},
        {"feet", ON::LengthUnitSystem::Feet}};
    if (!root.contains("units")) return;
    const json& u = root.at("units");
    ON_UnitSystem system;
    if (u.is_object()) {
      system.SetCustomUnitSystem(u.at("custom").get<double>());
    } else {
      auto it = names.find(u.get<std::string>());
      if (it == names.end()) fail("unknown units: " + u.get<std::string>());
      system.SetUnitSystem(it->second);
    }
    m_doc.SetModelUnits(system);
  }

  const CRhRdkMaterial* findMaterial(const json& j) {
    const std::string key = j.get<std::string>();
    auto it = m_materials.find(key);
    if (it == m_materials.end()) fail("unknown material: " + key);
    return it->second;
  }

  void material(const json& m) {
    const std::string kind = m.value("kind", std::string("basic"));
    std::unique_ptr<CRhRdkMaterial> out;
    if (kind == "basic") {
      auto b = std::make_unique<CRhRdkBasicMaterial>();
      if (m.contains("diffuse")) b->m_diffuse = color8(m["diffuse"]);
      if (m.contains("emission")) b->m_emission = color8(m["emission"]);
      if (m.contains("transparencyColor")) b->m_transparencyColor = color8(m["transparencyColor"]);
      if (m.contains("reflectivityColor")) b->m_reflectivityColor = color8(m["reflectivityColor"]);
      b->m_transparency = m.value("transparency", 0.0);
      b->m_reflectivity = m.value("reflectivity", 0.0);
      b->m_ior = m.value("ior", 1.0);
      b->m_glossiness = m.value("glossiness", 0.0);
      out = std::move(b);
    } else if (kind == "pbr") {
      auto p = std::make_unique<CRhRdkPhysicallyBasedMaterial>();
      if (m.contains("baseColor")) p->m_pbr.m_baseColor = colorF(m["baseColor"]);
      if (m.contains("emission")) p->m_pbr.m_emission = colorF(m["emission"]);
      p->m_pbr.m_opacity = m.value("opacity", 1.0);
      p->m_pbr.m_roughness = m.value("roughness", 0.5);
      p->m_pbr.m_metallic = m.value("metallic", 0.0);
      p->m_pbr.m_specular = m.value("specular", 0.5);
      p->m_pbr.m_opacityIOR = m.value("opacityIor", 1.52);
      out = std::move(p);
    } else if (kind == "plain") {
      out = std::make_unique<CRhRdkMaterial>();
      ON_Material on;
      if (m.contains("diffuse")) on.m_diffuse = color8(m["diffuse"]);
      if (m.contains("emission")) on.m_emission = color8(m["emission"]);
      if (m.contains("transparencyColor")) on.m_transparent = color8(m["transparencyColor"]);
      if (m.contains("reflectivityColor")) on.m_reflection = color8(m["reflectivityColor"]);
      on.m_transparency = m.value("transparency", 0.0);
      on.m_reflectivity = m.value("reflectivity", 0.0);
      on.m_index_of_refraction = m.value("ior", 1.0);
      on.m_reflection_glossiness = m.value("glossiness", 0.0);
      on.SetUseDiffuseTextureAlphaForObjectTransparencyTexture(m.value("useDiffuseAlpha", false));
      for (const json& t : m.value("onTextures", json::array())) {
        ON_Texture x;
        x.m_type = CRhRdkMaterial::TextureTypeFromUsage(usageOf(t.at("usage")));
        x.m_bOn = t.value("on", true);
        x.m_image_file_reference.SetFullPath(resolve(t.at("file").get<std::string>()).c_str());
        x.m_uvw = textureXform(t);
        on.m_textures.Append(x);
      }
      out->SetOnMaterial(on);
    } else {
      fail("unknown material kind: " + kind);
    }
    out->SetInstanceId(idOr(m, "id"));
    out->SetInstanceName(wide(m.value("name", std::string())).c_str());
    for (const json& t : m.value("textures", json::array())) {
      const int usage = usageOf(t.at("usage"));
      auto tex = std::make_unique<CRhRdkTexture>();
      tex->SetFilename(resolve(t.at("file").get<std::string>()).c_str());
      tex->SetProjectionMode(projectionOf(t.value("projection", std::string("mappingChannel"))));
      tex->SetMappingChannel(t.value("channel", 1));
      tex->SetLocalMappingTransform(textureXform(t));
      if (t.contains("useAlpha"))
        tex->FieldsForEditing().Set(L"use-alpha-channel", CRhRdkVariant(t["useAlpha"].get<bool>()));
      CRhRdkContent::TextureChannelInfo info;
      info.m_dAmount = t.value("amount", 100.0);
      info.m_bOn = t.value("on", true);
      out->SetTextureChannelInfo(usage, info);
      out->SetChildTexture(usage, std::move(tex));
    }
    ON_wString idText;
    ON_UuidToString(out->InstanceId(), idText);
    const CRhRdkMaterial* added = m_rdk.AddMaterial(std::move(out));
    m_materials[m.value("name", std::string())] = added;
    m_materials[ON_String(idText).str()] = added;
  }

  int layerIndex(const json& j) {
    const std::string key = j.get<std::string>();
    auto it = m_layers.find(key);
    if (it == m_layers.end()) fail("unknown layer: " + key);
    return it->second;
  }

  void layer(const json& l) {
    CRhinoLayer layer;
    layer.SetId(idOr(l, "id"));
    layer.SetName(wide(l.value("name", std::string())).c_str());
    if (l.contains("parent")) layer.SetParentLayerId(m_doc.LayerTable()[layerIndex(l["parent"])].Id());
    layer.SetVisible(l.value("visible", true));
    layer.SetModelVisible(l.value("modelVisible", true));
    layer.SetLocked(l.value("locked", false));
    layer.SetReference(l.value("reference", false));
    if (l.contains("material")) layer.SetLayerRdkMaterial(findMaterial(l["material"]));
    int index = m_doc.LayerTable().AddLayer(layer);
    m_layers[l.value("name", std::string())] = index;
    ON_wString idText;
    ON_UuidToString(m_doc.LayerTable()[index].Id(), idText);
    m_layers[ON_String(idText).str()] = index;
  }

  void group(const json& g) {
    CRhinoGroup group;
    group.SetId(idOr(g, "id"));
    group.SetName(wide(g.value("name", std::string())).c_str());
    group.SetHidden(g.value("hidden", false));
    group.SetDeleted(g.value("deleted", false));
    m_groups[g.value("name", std::string())] = m_doc.GroupTable().AddGroup(group);
  }

  void mapping(const json& t) {
    static const std::map<std::string, ON_TextureMapping::TYPE> names = {
        {"srfp", ON_TextureMapping::TYPE::srfp_mapping},         {"plane", ON_TextureMapping::TYPE::plane_mapping},
        {"cylinder", ON_TextureMapping::TYPE::cylinder_mapping}, {"sphere", ON_TextureMapping::TYPE::sphere_mapping},
        {"box", ON_TextureMapping::TYPE::box_mapping},           {"ocs", ON_TextureMapping::TYPE::ocs_mapping}};
    ON_TextureMapping m;
    m.SetId(idOr(t, "id"));
    auto it = names.find(t.value("type", std::string("plane")));
    if (it == names.end()) fail("unknown mapping type");
    m.m_type = it->second;
    m.m_Pxyz = xformOf(t);
    m_doc.TextureMappingTable().AddTextureMapping(m);
  }

  CRhinoObject* object(const json& o, bool definitionGeometry) {
    const std::string type = o.value("type", std::string("mesh"));
    std::unique_ptr<CRhinoObject> obj;
    if (type == "mesh") {
      obj = std::make_unique<CRhinoMeshObject>();
      obj->SetCachedMeshes(ON::mesh_type::render_mesh, meshesOf(o));
    } else if (type == "brep") {
      obj = std::make_unique<CRhinoBrepObject>();
      obj->SetCreatableMeshes(ON::mesh_type::render_mesh, meshesOf(o));
    } else if (type == "curve") {
      obj = std::make_unique<CRhinoCurveObject>();
    } else if (type == "instance") {
      auto ref = std::make_unique<CRhinoInstanceObject>();
      const std::string block = o.at("block").get<std::string>();
      auto it = m_blocks.find(block);
      ref->SetInstanceDefinitionId(it != m_blocks.end() ? it->second : ON_UuidFromString(block.c_str()));
      ref->SetInstanceXform(xformOf(o));
      obj = std::move(ref);
    } else {
      fail("unknown object type: " + type);
    }
    ON_3dmObjectAttributes& a = obj->AttributesForEditing();
    a.m_uuid = idOr(o, "id");
    a.m_name = ON_wString(wide(o.value("name", std::string())));
    a.m_layer_index = o.contains("layer") ? layerIndex(o["layer"]) : 0;
    const std::string source = o.value("materialSource", std::string("layer"));
    a.SetMaterialSource(source == "object"   ? ON::object_material_source::material_from_object
                        : source == "parent" ? ON::object_material_source::material_from_parent
                                             : ON::object_material_source::material_from_layer);
    a.SetVisible(o.value("visible", true));
    const std::string mode = o.value("mode", std::string("normal"));
    a.SetMode(mode == "hidden"   ? ON::object_mode::hidden_object
              : mode == "locked" ? ON::object_mode::locked_object
                                 : ON::object_mode::normal_object);
    if (o.value("space", std::string("model")) == "none") a.m_space = ON::active_space::no_space;
    for (const json& g : o.value("groups", json::array())) {
      auto it = m_groups.find(g.get<std::string>());
      if (it == m_groups.end()) fail("unknown group: " + g.get<std::string>());
      a.AddToGroup(it->second);
    }
    if (o.contains("mappingChannels")) {
      ON_MappingRef ref;
      ref.m_plugin_id = RhinoDefaultRendererId();
      for (const json& c : o["mappingChannels"]) {
        ON_MappingChannel ch;
        ch.m_mapping_channel_id = c.value("channel", 1);
        ch.m_mapping_id = ON_UuidFromString(c.at("mapping").get<std::string>().c_str());
        ch.m_object_xform = xformOf(c);
        ref.m_mapping_channels.Append(ch);
      }
      a.m_rendering_attributes.m_mappings.Append(ref);
    }
    if (o.contains("material")) obj->SetRdkMaterial(findMaterial(o["material"]));
    for (const json& c : o.value("componentMaterials", json::array())) {
      obj->SetComponentMaterial(ON_COMPONENT_INDEX(ON::component_index_type::brep_face, c.at("index").get<int>()),
                                findMaterial(c.at("material")));
    }
    obj->SetInstanceDefinitionGeometry(definitionGeometry);
    obj->SetDeleted(o.value("deleted", false));
    obj->SetReference(o.value("reference", false));
    obj->SetSelected(o.value("selected", false));
    CRhinoObject* added = m_doc.AddObject(std::move(obj));
    if (o.contains("customMeshes")) m_customs.emplace_back(added, o["customMeshes"]);
    return added;
  }

  // A camera: "projection" ("perspective" or "parallel"), "location", "direction" or "target",
  // "up", "lensAngle" (half the smaller field of view, degrees) or "frustum" [l, r, b, t, near, far].
  ON_Viewport camera(const json& v) {
    ON_Viewport vp;
    vp.SetProjection(v.value("projection", std::string("perspective")) == "parallel" ? ON::parallel_view
                                                                                     : ON::perspective_view);
    ON_3dPoint location = v.contains("location") ? point3(v["location"]) : ON_3dPoint(0, -10, 5);
    vp.SetCameraLocation(location);
    if (v.contains("target")) {
      ON_3dPoint target = point3(v["target"]);
      vp.SetTargetPoint(target);
      vp.SetCameraDirection(target - location);
    } else if (v.contains("direction")) {
      vp.SetCameraDirection(ON_3dVector(point3(v["direction"])));
    }
    vp.SetCameraUp(v.contains("up") ? ON_3dVector(point3(v["up"])) : ON_3dVector::ZAxis);
    if (v.contains("frustum")) {
      const json& f = v["frustum"];
      vp.SetFrustum(f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>(), f[4].get<double>(),
                    f[5].get<double>());
    } else {
      vp.SetFrustum(-1, 1, -0.75, 0.75, 1, 1000);
      vp.SetCameraAngle(ON_RadiansFromDegrees(v.value("lensAngle", 20.0)));
    }
    return vp;
  }

  void light(const json& l) {
    static const std::map<std::string, ON_Light::Style> styles = {{"point", ON_Light::Style::WorldPoint},
                                                                  {"spot", ON_Light::Style::WorldSpot},
                                                                  {"linear", ON_Light::Style::WorldLinear},
                                                                  {"rectangular", ON_Light::Style::WorldRectangular},
                                                                  {"directional", ON_Light::Style::WorldDirectional},
                                                                  {"ambient", ON_Light::Style::Ambient}};
    ON_Light light;
    auto it = styles.find(l.value("style", std::string("point")));
    if (it == styles.end()) fail("unknown light style");
    light.m_style = it->second;
    light.m_id = idOr(l, "id");
    light.m_name = ON_wString(wide(l.value("name", std::string())));
    light.m_bOn = l.value("enabled", true);
    if (l.contains("location")) light.m_location = point3(l["location"]);
    if (l.contains("direction")) light.m_direction = ON_3dVector(point3(l["direction"]));
    if (l.contains("length")) light.m_length = ON_3dVector(point3(l["length"]));
    if (l.contains("width")) light.m_width = ON_3dVector(point3(l["width"]));
    if (l.contains("color")) light.m_diffuse = color8(l["color"]);
    light.m_intensity = l.value("intensity", 1.0);
    light.m_spot_angle = l.value("spotAngle", 45.0);
    auto obj = std::make_unique<CRhinoLight>();
    obj->SetLight(light);
    ON_3dmObjectAttributes& a = obj->AttributesForEditing();
    a.m_uuid = light.m_id;
    a.m_name = light.m_name;
    a.m_layer_index = l.contains("layer") ? layerIndex(l["layer"]) : 0;
    obj->SetDeleted(l.value("deleted", false));
    auto* added = static_cast<CRhinoLight*>(m_doc.AddObject(std::move(obj)));
    m_doc.LightTable().AddLight(added);
  }

  // Custom meshes may name owners defined later in the file, so they are made last.
  void customMeshes(CRhinoObject& object, const json& list) {
    auto meshes = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
    for (const json& c : list) {
      ON_UUID owner = c.contains("owner") ? ON_UuidFromString(c["owner"].get<std::string>().c_str()) : object.Id();
      const CRhRdkMaterial* material = c.contains("material") ? findMaterial(c["material"]) : nullptr;
      meshes->instances.push_back(
          std::make_shared<RhRdk::CustomRenderMeshes::Instance>(owner, meshOf(c.at("mesh")), material, xformOf(c)));
    }
    object.SetCustomRenderMeshes(meshes);
  }

  CRhinoDoc& m_doc;
  CRhRdkDocument& m_rdk;
  fs::path m_folder;
  std::map<std::string, const CRhRdkMaterial*> m_materials;
  std::map<std::string, int> m_layers;
  std::map<std::string, int> m_groups;
  std::map<std::string, ON_UUID> m_blocks;
  std::vector<std::pair<CRhinoObject*, json>> m_customs;
};

}  // namespace

bool loadText(const std::string& text, const std::string& folder, const std::string& docPath, CRhinoDoc& doc,
              std::string& error) {
  try {
    json root = json::parse(text);
    if (!root.is_object()) fail("the document must be a JSON object");
    doc.SetPathName(ON_wString(docPath.c_str()).Array());
    Loader(doc, fs::path(folder)).run(root);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool load(const std::string& path, CRhinoDoc& doc, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  fs::path p = fs::absolute(path).lexically_normal();
  fs::path docPath = p;
  docPath.replace_extension(".3dm");
  return loadText(text.str(), p.parent_path().string(), docPath.string(), doc, error);
}

std::shared_ptr<const ON_Mesh> meshFromJson(const std::string& text, std::string& error) {
  try {
    return meshOf(json::parse(text));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace rhinodocfile
