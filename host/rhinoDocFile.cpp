// Reads the host's JSON document file into the stand-in document.
#include "rhinoDocFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "RhRdkHeaders.h"
#include "hostText.h"
#include "jsonNode.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"

namespace rhinodocfile {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The upper bound for whole numbers that have no tighter limit of their own, such as texture
// channels, usage flags and face indices.
constexpr long long kIntMax = std::numeric_limits<int>::max();

using hosttext::narrow;
using hosttext::widen;

// Gives the id's canonical text. The maps below key ids by it, so an id written in upper or lower
// case finds the same entry.
std::string idText(const ON_UUID& id) {
  ON_wString s;
  ON_UuidToString(id, s);
  return narrow(s);
}

// Used for refusals that have no node to name, such as a top-level value that is not an object;
// the message then has no path prefix.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// An id text in any case; the id made up when the key is missing.
ON_UUID idOf(const JsonNode& n) {
  // Any text that yields the nil id is refused.
  ON_UUID id = ON_UuidFromString(n.string().c_str());
  if (ON_UuidIsNil(id)) n.refuse("not an id: " + n.string());
  return id;
}
// A missing or null key gets a fresh id from ON_CreateId, so entries written without ids still
// differ from each other.
ON_UUID idOr(const JsonNode& j, const char* key) { return j.has(key) ? idOf(j[key]) : ON_CreateId(); }

// Entries found by name or by id. Ids are GUIDs and compare without regard to case; a name that
// two entries share is refused when used, so that it never silently picks one of them.
template <class T>
class Index {
 public:
  // m_kind names the table in refusals, as in "unknown layer: Walls".
  explicit Index(std::string kind) : m_kind(std::move(kind)) {}
  // The caller has refused a taken id (hasId) before adding the entry to its table.
  void add(const std::string& name, const ON_UUID& id, T value) {
    m_ids.emplace(idText(id), value);
    // A repeated name keeps its first value in m_names but is marked ambiguous, so find refuses it
    // instead of returning either entry. An unnamed entry can be found only by its id.
    if (!name.empty() && !m_names.emplace(name, value).second) m_ambiguous.insert(name);
  }
  bool hasId(const ON_UUID& id) const { return m_ids.count(idText(id)) != 0; }
  // The text is tried as an id first and then as a name, so a name that reads as an id of no entry
  // falls through to the name lookup.
  T find(const JsonNode& n) const {
    const std::string key = n.string();
    ON_UUID id = ON_UuidFromString(key.c_str());
    if (ON_UuidIsNotNil(id)) {
      auto it = m_ids.find(idText(id));
      if (it != m_ids.end()) return it->second;
    }
    // An entry with a shared name can still be reached through its id, which the refusal tells the
    // reader to use.
    if (m_ambiguous.count(key)) n.refuse("more than one " + m_kind + " is named " + key + "; name it by its id");
    auto it = m_names.find(key);
    if (it == m_names.end()) n.refuse("unknown " + m_kind + ": " + key);
    return it->second;
  }

 private:
  std::string m_kind;
  std::map<std::string, T> m_ids;
  std::map<std::string, T> m_names;
  std::set<std::string> m_ambiguous;
};

// Takes exactly three finite numbers.
ON_3dPoint point3(const JsonNode& j) {
  auto p = j.items(3, 3);
  return ON_3dPoint(p[0].number(), p[1].number(), p[2].number());
}
// Each coordinate must fit in a float; see JsonNode::single.
ON_3fPoint point3f(const JsonNode& j) {
  auto p = j.items(3, 3);
  return ON_3fPoint(p[0].single(), p[1].single(), p[2].single());
}

// Takes three or four items, the same shape that colorF takes. Only the first three are read, and
// each must be a whole number from 0 to 255.
ON_Color color8(const JsonNode& j) {
  auto c = j.items(3, 4);
  return ON_Color(c[0].integer(0, 255), c[1].integer(0, 255), c[2].integer(0, 255));
}

// A fourth item is the alpha; with three items, alpha is 1.
ON_4fColor colorF(const JsonNode& j) {
  auto c = j.items(3, 4);
  return ON_4fColor(c[0].single(), c[1].single(), c[2].single(), c.size() > 3 ? c[3].single() : 1.0f);
}

// "xform": 16 numbers row by row; otherwise scale, then rotateZ (degrees), then translate.
ON_Xform xformOf(const JsonNode& j) {
  // The transform starts as the identity, so an entry with none of the keys gets no transform.
  ON_Xform x(1.0);
  if (j.has("xform")) {
    // With "xform" the other keys are ignored. The items are the rows of a matrix applied to
    // column vectors, so items 3, 7 and 11 hold the translation.
    auto m = j["xform"].items(16, 16);
    for (int i = 0; i < 16; ++i) x.m_xform[i / 4][i % 4] = m[i].number();
    return x;
  }
  // A single number scales all three axes equally; an array scales each axis on its own.
  if (j.has("scale")) {
    JsonNode s = j["scale"];
    if (s.isArray()) {
      auto f = s.items(3, 3);
      x = ON_Xform::DiagonalTransformation(f[0].number(), f[1].number(), f[2].number());
    } else {
      x = ON_Xform::DiagonalTransformation(s.number(), s.number(), s.number());
    }
  }
  if (j.has("rotateZ")) {
    // Each later step multiplies on the left, so it applies after the earlier ones. With scale 2,
    // rotateZ 90 and translate [1, 0, 0], the point (1, 0, 0) goes to (2, 0, 0), then to (0, 2,
    // 0), then to (1, 2, 0).
    x = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(j["rotateZ"].number()), ON_3dVector::ZAxis,
                                         ON_3dPoint::Origin) *
        x;
  }
  if (j.has("translate")) x = ON_Xform::TranslationTransformation(ON_3dVector(point3(j["translate"]))) * x;
  return x;
}

// A box as six quads with outward normals and 0..1 texture coordinates per side.
std::shared_ptr<ON_Mesh> boxMesh(const JsonNode& j) {
  // The corners are read as floats first, so the double corners used below equal the float
  // vertices that are stored.
  ON_3fPoint fa = point3f(j["min"]), fb = point3f(j["max"]);
  ON_3dPoint a(fa.x, fa.y, fa.z), b(fb.x, fb.y, fb.z);
  auto mesh = std::make_shared<ON_Mesh>();
  struct Side {
    ON_3fVector n;
    int axis;  // the fixed axis
    bool high;
  };
  const Side sides[] = {{{0, 0, -1}, 2, false}, {{0, 0, 1}, 2, true},   {{0, -1, 0}, 1, false},
                        {{0, 1, 0}, 1, true},   {{-1, 0, 0}, 0, false}, {{1, 0, 0}, 0, true}};
  for (const Side& s : sides) {
    // u and v are the other two axes in cyclic order; for the z sides, u is x and v is y.
    int u = (s.axis + 1) % 3, v = (s.axis + 2) % 3;
    int base = mesh->VertexCount();
    // k walks the corners (low u, low v), (high u, low v), (high u, high v), (low u, high v),
    // which run counterclockwise seen from the positive side of the axis. The texture coordinates
    // follow the same corners.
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
    // The high side keeps that order, so its face turns towards the positive axis. The low side
    // reverses it, so its face turns outward towards the negative axis and matches the stored
    // normal.
    if (s.high) {
      f.vi[0] = base, f.vi[1] = base + 1, f.vi[2] = base + 2, f.vi[3] = base + 3;
    } else {
      f.vi[0] = base, f.vi[1] = base + 3, f.vi[2] = base + 2, f.vi[3] = base + 1;
    }
    mesh->m_F.Append(f);
  }
  return mesh;
}

std::shared_ptr<const ON_Mesh> meshOf(const JsonNode& j) {
  // With "box", that box is the whole mesh: the keys for vertices, normals, uvs and faces are not
  // read.
  if (j.has("box")) return boxMesh(j["box"]);
  auto mesh = std::make_shared<ON_Mesh>();
  const std::vector<JsonNode> vertices = j["vertices"].items();
  for (const JsonNode& p : vertices) mesh->m_V.Append(point3f(p));
  // The vertices are stored again at full precision; m_V keeps them rounded to float.
  if (j.boolean("doublePrecision", false)) {
    mesh->DoublePrecisionVertices();
    int i = 0;
    for (const JsonNode& p : vertices) mesh->DoublePrecisionVertices()[i++] = point3(p);
  }
  // Normals and uvs are optional and are appended as given, as three and two floats each.
  for (const JsonNode& n : j.list("normals")) {
    ON_3fPoint q = point3f(n);
    mesh->m_N.Append(ON_3fVector(q.x, q.y, q.z));
  }
  for (const JsonNode& t : j.list("uvs")) {
    auto uv = t.items(2, 2);
    mesh->m_T.Append(ON_2fPoint(uv[0].single(), uv[1].single()));
  }
  const int n = mesh->VertexCount();
  for (const JsonNode& f : j["faces"].items()) {
    auto vi = f.items(3, 4);
    // With no vertices, the index range below would be 0 to -1 and would refuse every index with a
    // confusing bound; this refusal says why instead.
    if (n == 0) vi[0].refuse("the mesh has no vertices for a face to use");
    ON_MeshFace face;
    // A triangle repeats its third index in the fourth slot, which is how openNURBS marks a
    // triangle: [0, 1, 2] becomes 0, 1, 2, 2. Every index must name an existing vertex.
    for (int k = 0; k < 4; ++k) face.vi[k] = vi[k < int(vi.size()) ? k : 2].integer(0, n - 1LL);
    mesh->m_F.Append(face);
  }
  return mesh;
}

std::vector<std::shared_ptr<const ON_Mesh>> meshesOf(const JsonNode& o) {
  std::vector<std::shared_ptr<const ON_Mesh>> meshes;
  // "mesh" and "meshes" may both be given, and the single mesh comes first.
  if (o.has("mesh")) meshes.push_back(meshOf(o["mesh"]));
  for (const JsonNode& m : o.list("meshes")) meshes.push_back(meshOf(m));
  return meshes;
}

int usageOf(const JsonNode& j) {
  static const std::map<std::string, int> names = {
      {"diffuse", 1},          {"transparency", 2},        {"bump", 4},          {"environment", 8},
      {"metallic", 0x100},     {"specular", 0x200},        {"roughness", 0x800}, {"emission", 0x100000},
      {"occlusion", 0x200000}, {"displacement", 0x800000}, {"alpha", 0x2000000}};
  // A number is taken as usage flags as they stand; a name maps to its flag through the table.
  if (j.isNumber()) return j.integer(0, kIntMax);
  auto it = names.find(j.string());
  if (it == names.end()) j.refuse("unknown texture usage: " + j.string());
  return it->second;
}

CRhRdkTexture::projection_modes projectionOf(const JsonNode& j) {
  using P = CRhRdkTexture::projection_modes;
  static const std::map<std::string, P> names = {{"mappingChannel", P::mapping_channel},
                                                 {"view", P::view},
                                                 {"wcs", P::wcs},
                                                 {"emap", P::emap},
                                                 {"wcsBox", P::wcs_box},
                                                 {"screen", P::screen}};
  // The value must be a string, and any name outside the table is refused.
  auto it = names.find(j.string());
  if (it == names.end()) j.refuse("unknown projection: " + j.string());
  return it->second;
}

// The local mapping of a texture: scale by repeat, rotate (degrees) and offset, or "xform".
ON_Xform textureXform(const JsonNode& t) {
  // "xform" takes precedence here, and repeat, rotation and offset are then not read.
  if (t.has("xform")) return xformOf(t);
  ON_Xform x(1.0);
  if (t.has("repeat")) {
    auto r = t["repeat"].items(2, 2);
    x = ON_Xform::DiagonalTransformation(r[0].number(), r[1].number(), 1.0);
  }
  if (t.has("rotation")) {
    x = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(t["rotation"].number()), ON_3dVector::ZAxis,
                                         ON_3dPoint::Origin) *
        x;
  }
  if (t.has("offset")) {
    auto o = t["offset"].items(2, 2);
    // As in xformOf, each step applies after the earlier ones: with repeat [2, 2] and offset [0.5,
    // 0], the point (1, 1) goes to (2, 2) and then to (2.5, 2).
    x = ON_Xform::TranslationTransformation(o[0].number(), o[1].number(), 0.0) * x;
  }
  return x;
}

// Builds the document's tables in the order that run sets. It keeps indexes from names and ids to
// what it has added, so later entries can refer to earlier ones.
class Loader {
 public:
  Loader(CRhinoDoc& doc, fs::path folder) : m_doc(doc), m_rdk(CRhRdkDocument::Get(doc)), m_folder(std::move(folder)) {}

  // The layer panel's state goes with the document: shown unless "shown" is false, with the
  // named layers selected.
  void layerPanel(const JsonNode& panel) {
    // The selected layers must already exist, so run calls this only after the layers are read.
    std::vector<int> selected;
    for (const JsonNode& l : panel.list("selected")) selected.push_back(m_layers.find(l));
    rhinohost::setLayerPanel(panel.boolean("shown", true), std::move(selected));
  }

  void run(const JsonNode& root) {
    units(root);
    if (!root.boolean("defaultMaterial", true)) m_rdk.SetDefaultMaterial(nullptr);
    if (root.has("textureFolders")) {
      std::vector<std::wstring> folders;
      // Texture folders are resolved against the document's folder, like any other file path.
      for (const JsonNode& f : root["textureFolders"].items()) folders.push_back(resolve(f.string()));
      rdkhost::setFindFileFolders(folders);
    }
    // Materials come before layers and objects, which name them; layers come before the panel, the
    // groups and the objects.
    for (const JsonNode& m : root.list("materials")) material(m);
    for (const JsonNode& l : root.list("layers")) layer(l);
    // A document with no layers gets one named "Default", so layer index 0 exists; objects and
    // lights default to that index.
    if (m_doc.LayerTable().LayerCount() == 0) {
      CRhinoLayer def;
      def.SetName(L"Default");
      m_doc.LayerTable().AddLayer(def);
    }
    if (root.has("layerPanel")) {
      layerPanel(root["layerPanel"]);
    } else {
      // Without "layerPanel" the panel is shown with nothing selected.
      rhinohost::setLayerPanel(true, {});
    }
    for (const JsonNode& g : root.list("groups")) group(g);
    std::set<std::string> mappings;
    for (const JsonNode& t : root.list("textureMappings")) mapping(t, mappings);
    // Definitions first (their ids), then their objects, so references can name any of them.
    const std::vector<JsonNode> blocks = root.list("blocks");
    // Only the definitions and their ids are made in this loop, and a repeated id is refused.
    // Their objects follow in the next loop.
    for (const JsonNode& b : blocks) {
      auto def = std::make_unique<CRhinoInstanceDefinition>(&m_doc);
      def->SetId(idOr(b, "id"));
      const std::string name = b.string("name", std::string());
      def->SetName(widen(name).c_str());
      if (m_blocks.hasId(def->Id())) b.refuse("a second block with the id " + idText(def->Id()));
      m_blocks.add(name, def->Id(), def->Id());
      m_doc.InstanceDefinitionTable().AddInstanceDefinition(std::move(def));
    }
    // The definitions were appended in file order, so the d-th block's definition sits at index d
    // of the table. Its objects are added as definition geometry.
    int d = 0;
    for (const JsonNode& b : blocks) {
      CRhinoInstanceDefinition* def = m_doc.InstanceDefinitionTable().DefinitionForEditing(d++);
      for (const JsonNode& o : b.list("objects")) def->AddObjectId(object(o, true)->Id());
    }
    // The check runs only once every block holds its objects, since a cycle may pass through
    // blocks defined later in the file.
    refuseCyclicBlocks(blocks);
    // Top-level objects come after all block definitions, so any instance may name any block.
    for (const JsonNode& o : root.list("objects")) object(o, false);
    // m_customs holds nodes that refer into the parsed root, which outlives this Loader in
    // loadText.
    for (auto& [object, owners] : m_customs) customMeshes(*object, owners);
    for (const JsonNode& l : root.list("lights")) light(l);
    std::set<std::string> views;
    for (const JsonNode& v : root.list("namedViews")) {
      ON_3dmView view;
      view.m_name = ON_wString(widen(v.string("name", std::string())));
      view.m_named_view_id = idOr(v, "id");
      // Named view ids are checked in a set of their own, apart from objects.
      if (!views.insert(idText(view.m_named_view_id)).second)
        v.refuse("a second named view with the id " + idText(view.m_named_view_id));
      view.m_vp = camera(v);
      m_doc.Properties().AddNamedView(view);
    }
    if (root.has("view")) {
      JsonNode v = root["view"];
      // The view size defaults to 800 by 600, and each side must be 1 to 65536.
      rhinohost::createView(&m_doc, camera(v), v.integer("width", 800, 1, 65536), v.integer("height", 600, 1, 65536));
    }
  }

 private:
  // A relative path is taken from the document file's folder: "tex/a.png" for a document in /work
  // becomes /work/tex/a.png. After normalising, "../a.png" becomes /a.png.
  std::wstring resolve(const std::string& path) {
    // Windows paths stay as stored: they name places on another machine, found (or not) by the lookup.
    if (path.size() > 1 && (path[1] == ':' || path[0] == '\\')) return widen(path);
    fs::path p(path);
    return (p.is_absolute() ? p : m_folder / p).lexically_normal().wstring();
  }

  void units(const JsonNode& root) {
    static const std::map<std::string, ON::LengthUnitSystem> names = {
        {"none", ON::LengthUnitSystem::None},
        {"millimeters", ON::LengthUnitSystem::Millimeters},
        {"centimeters", ON::LengthUnitSystem::Centimeters},
        {"meters", ON::LengthUnitSystem::Meters},
        {"inches", ON::LengthUnitSystem::Inches},
        {"feet", ON::LengthUnitSystem::Feet}};
    // Without "units" the document keeps its model units as they are.
    if (!root.has("units")) return;
    JsonNode u = root["units"];
    ON_UnitSystem system;
    // The object form is {"custom": metres per unit}; any other value must be one of the names
    // above.
    if (u.isObject()) {
      JsonNode custom = u["custom"];
      // Zero and negative values are refused here; number has already refused values that are not
      // finite.
      if (!(custom.number() > 0.0)) custom.refuse("metres per unit must be above zero");
      system.SetCustomUnitSystem(custom.number());
    } else {
      auto it = names.find(u.string());
      if (it == names.end()) u.refuse("unknown units: " + u.string());
      system.SetUnitSystem(it->second);
    }
    m_doc.SetModelUnits(system);
  }

  // Ids are registered once per table; a second entry with the same id is refused.
  void registerObjectId(const JsonNode& at, const ON_UUID& id) {
    // One set serves objects, block geometry and lights, so none of them may share an id.
    if (!m_objectIds.insert(idText(id)).second) at.refuse("a second object with the id " + idText(id));
  }

  void material(const JsonNode& m) {
    // "kind" defaults to "basic", and any kind other than the three below is refused.
    const std::string kind = m.string("kind", "basic");
    std::unique_ptr<CRhRdkMaterial> out;
    if (kind == "basic") {
      auto b = std::make_unique<CRhRdkBasicMaterial>();
      if (m.has("diffuse")) b->m_diffuse = color8(m["diffuse"]);
      if (m.has("emission")) b->m_emission = color8(m["emission"]);
      if (m.has("transparencyColor")) b->m_transparencyColor = color8(m["transparencyColor"]);
      if (m.has("reflectivityColor")) b->m_reflectivityColor = color8(m["reflectivityColor"]);
      b->m_transparency = m.number("transparency", 0.0);
      b->m_reflectivity = m.number("reflectivity", 0.0);
      b->m_ior = m.number("ior", 1.0);
      b->m_glossiness = m.number("glossiness", 0.0);
      out = std::move(b);
    } else if (kind == "pbr") {
      auto p = std::make_unique<CRhRdkPhysicallyBasedMaterial>();
      if (m.has("baseColor")) p->m_pbr.m_baseColor = colorF(m["baseColor"]);
      if (m.has("emission")) p->m_pbr.m_emission = colorF(m["emission"]);
      p->m_pbr.m_opacity = m.number("opacity", 1.0);
      p->m_pbr.m_roughness = m.number("roughness", 0.5);
      p->m_pbr.m_metallic = m.number("metallic", 0.0);
      p->m_pbr.m_specular = m.number("specular", 0.5);
      p->m_pbr.m_opacityIOR = m.number("opacityIor", 1.52);
      out = std::move(p);
    } else if (kind == "plain") {
      // The plain kind builds an ON_Material with its own texture list, "onTextures". The child
      // textures under "textures" below are read for every kind.
      out = std::make_unique<CRhRdkMaterial>();
      ON_Material on;
      if (m.has("diffuse")) on.m_diffuse = color8(m["diffuse"]);
      if (m.has("emission")) on.m_emission = color8(m["emission"]);
      if (m.has("transparencyColor")) on.m_transparent = color8(m["transparencyColor"]);
      if (m.has("reflectivityColor")) on.m_reflection = color8(m["reflectivityColor"]);
      on.m_transparency = m.number("transparency", 0.0);
      on.m_reflectivity = m.number("reflectivity", 0.0);
      on.m_index_of_refraction = m.number("ior", 1.0);
      on.m_reflection_glossiness = m.number("glossiness", 0.0);
      on.SetUseDiffuseTextureAlphaForObjectTransparencyTexture(m.boolean("useDiffuseAlpha", false));
      for (const JsonNode& t : m.list("onTextures")) {
        ON_Texture x;
        x.m_type = CRhRdkMaterial::TextureTypeFromUsage(usageOf(t["usage"]));
        x.m_bOn = t.boolean("on", true);
        x.m_image_file_reference.SetFullPath(resolve(t["file"].string()).c_str());
        x.m_uvw = textureXform(t);
        on.m_textures.Append(x);
      }
      out->SetOnMaterial(on);
    } else {
      m["kind"].refuse("unknown material kind: " + kind);
    }
    // The id is checked only after the whole material is built. If it is refused, the material is
    // dropped before it reaches the document.
    out->SetInstanceId(idOr(m, "id"));
    const std::string name = m.string("name", std::string());
    out->SetInstanceName(widen(name).c_str());
    // Each texture attaches to the material under its usage, with a mapping channel that defaults
    // to 1 and an amount that defaults to 100.
    for (const JsonNode& t : m.list("textures")) {
      const int usage = usageOf(t["usage"]);
      auto tex = std::make_unique<CRhRdkTexture>();
      tex->SetFilename(resolve(t["file"].string()).c_str());
      tex->SetProjectionMode(t.has("projection") ? projectionOf(t["projection"]) : CRhRdkTexture::projection_modes::mapping_channel);
      tex->SetMappingChannel(t.integer("channel", 1, 0, kIntMax));
      tex->SetLocalMappingTransform(textureXform(t));
      if (t.has("useAlpha")) tex->FieldsForEditing().Set(L"use-alpha-channel", CRhRdkVariant(t["useAlpha"].boolean()));
      CRhRdkContent::TextureChannelInfo info;
      info.m_dAmount = t.number("amount", 100.0);
      info.m_bOn = t.boolean("on", true);
      out->SetTextureChannelInfo(usage, info);
      out->SetChildTexture(usage, std::move(tex));
    }
    const ON_UUID id = out->InstanceId();
    if (m_materials.hasId(id)) m.refuse("a second material with the id " + idText(id));
    // The index stores the pointer that AddMaterial returns; layers and objects later pass that
    // pointer to the document.
    m_materials.add(name, id, m_rdk.AddMaterial(std::move(out)));
  }

  void layer(const JsonNode& l) {
    CRhinoLayer layer;
    layer.SetId(idOr(l, "id"));
    const std::string name = l.string("name", std::string());
    layer.SetName(widen(name).c_str());
    // The parent must be a layer listed earlier in the file, since only those are indexed so far.
    if (l.has("parent")) layer.SetParentLayerId(m_doc.LayerTable()[m_layers.find(l["parent"])].Id());
    layer.SetVisible(l.boolean("visible", true));
    layer.SetModelVisible(l.boolean("modelVisible", true));
    layer.SetLocked(l.boolean("locked", false));
    layer.SetReference(l.boolean("reference", false));
    if (l.has("material")) {
      const CRhRdkMaterial* material = m_materials.find(l["material"]);
      layer.SetLayerRdkMaterial(material);
      // The layer also gets the index of the material's plain form in the material table.
      layer.SetRenderMaterialIndex(plainMaterialIndex(m_doc, *material));
    }
    const ON_UUID id = layer.Id();
    // The id is checked before AddLayer, so a refused layer never reaches the table.
    if (m_layers.hasId(id)) l.refuse("a second layer with the id " + idText(id));
    m_layers.add(name, id, m_doc.LayerTable().AddLayer(layer));
  }

  void group(const JsonNode& g) {
    CRhinoGroup group;
    group.SetId(idOr(g, "id"));
    const std::string name = g.string("name", std::string());
    group.SetName(widen(name).c_str());
    group.SetHidden(g.boolean("hidden", false));
    group.SetDeleted(g.boolean("deleted", false));
    const ON_UUID id = group.Id();
    if (m_groups.hasId(id)) g.refuse("a second group with the id " + idText(id));
    m_groups.add(name, id, m_doc.GroupTable().AddGroup(group));
  }

  void mapping(const JsonNode& t, std::set<std::string>& ids) {
    static const std::map<std::string, ON_TextureMapping::TYPE> names = {
        {"srfp", ON_TextureMapping::TYPE::srfp_mapping},         {"plane", ON_TextureMapping::TYPE::plane_mapping},
        {"cylinder", ON_TextureMapping::TYPE::cylinder_mapping}, {"sphere", ON_TextureMapping::TYPE::sphere_mapping},
        {"box", ON_TextureMapping::TYPE::box_mapping},           {"ocs", ON_TextureMapping::TYPE::ocs_mapping}};
    ON_TextureMapping m;
    m.SetId(idOr(t, "id"));
    // Mapping ids are checked in a set that run passes in, apart from the object ids.
    if (!ids.insert(idText(m.Id())).second) t.refuse("a second texture mapping with the id " + idText(m.Id()));
    // The type defaults to "plane", and the transform is read with the same keys as for objects.
    const std::string type = t.string("type", "plane");
    auto it = names.find(type);
    if (it == names.end()) t["type"].refuse("unknown mapping type: " + type);
    m.m_type = it->second;
    m.m_Pxyz = xformOf(t);
    m_doc.TextureMappingTable().AddTextureMapping(m);
  }

  // definitionGeometry is true for objects inside a block definition. Returns the object as the
  // document holds it.
  CRhinoObject* object(const JsonNode& o, bool definitionGeometry) {
    const std::string type = o.string("type", "mesh");
    std::unique_ptr<CRhinoObject> obj;
    if (type == "mesh") {
      obj = std::make_unique<CRhinoMeshObject>();
      // Mesh objects get their meshes as cached render meshes, and breps get them as creatable
      // ones. Curves take no geometry from the file.
      obj->SetCachedMeshes(ON::mesh_type::render_mesh, meshesOf(o));
    } else if (type == "brep") {
      obj = std::make_unique<CRhinoBrepObject>();
      obj->SetCreatableMeshes(ON::mesh_type::render_mesh, meshesOf(o));
    } else if (type == "curve") {
      obj = std::make_unique<CRhinoCurveObject>();
    } else if (type == "instance") {
      auto ref = std::make_unique<CRhinoInstanceObject>();
      ref->SetInstanceDefinitionId(m_blocks.find(o["block"]));
      ref->SetInstanceXform(xformOf(o));
      obj = std::move(ref);
    } else {
      o["type"].refuse("unknown object type: " + type);
    }
    ON_3dmObjectAttributes& a = obj->AttributesForEditing();
    a.m_uuid = idOr(o, "id");
    registerObjectId(o, a.m_uuid);
    a.m_name = ON_wString(widen(o.string("name", std::string())));
    // Without "layer" the object goes on layer index 0, which run has made sure exists.
    a.m_layer_index = o.has("layer") ? m_layers.find(o["layer"]) : 0;
    const std::string source = o.string("materialSource", "layer");
    // Any source other than "object" or "parent" means the layer. Likewise, any mode other than
    // "hidden" or "locked" means normal.
    a.SetMaterialSource(source == "object"   ? ON::object_material_source::material_from_object
                        : source == "parent" ? ON::object_material_source::material_from_parent
                                             : ON::object_material_source::material_from_layer);
    a.SetVisible(o.boolean("visible", true));
    const std::string mode = o.string("mode", "normal");
    a.SetMode(mode == "hidden"   ? ON::object_mode::hidden_object
              : mode == "locked" ? ON::object_mode::locked_object
                                 : ON::object_mode::normal_object);
    // Only "none" changes the space; any other text keeps the default.
    if (o.string("space", "model") == "none") a.m_space = ON::active_space::no_space;
    for (const JsonNode& g : o.list("groups")) a.AddToGroup(m_groups.find(g));
    if (o.has("mappingChannels")) {
      ON_MappingRef ref;
      // All channels go into one mapping reference for the default renderer. Each channel names a
      // mapping by its id and carries its own transform.
      ref.m_plugin_id = RhinoDefaultRendererId();
      for (const JsonNode& c : o["mappingChannels"].items()) {
        ON_MappingChannel ch;
        ch.m_mapping_channel_id = c.integer("channel", 1, 0, kIntMax);
        ch.m_mapping_id = idOf(c["mapping"]);
        ch.m_object_xform = xformOf(c);
        ref.m_mapping_channels.Append(ch);
      }
      a.m_rendering_attributes.m_mappings.Append(ref);
    }
    if (o.has("material")) {
      const CRhRdkMaterial* material = m_materials.find(o["material"]);
      obj->SetRdkMaterial(material);
      a.m_material_index = plainMaterialIndex(m_doc, *material);
    }
    for (const JsonNode& c : o.list("componentMaterials")) {
      // Each entry sets the material of one brep face, chosen by its index.
      obj->SetComponentMaterial(ON_COMPONENT_INDEX(ON::component_index_type::brep_face, c["index"].integer(0, kIntMax)),
                                m_materials.find(c["material"]));
    }
    obj->SetInstanceDefinitionGeometry(definitionGeometry);
    obj->SetDeleted(o.boolean("deleted", false));
    obj->SetReference(o.boolean("reference", false));
    obj->SetSelected(o.boolean("selected", false));
    CRhinoObject* added = m_doc.AddObject(std::move(obj));
    // Custom meshes are only recorded here; run makes them once every object exists.
    if (o.has("customMeshes")) m_customs.emplace_back(added, o["customMeshes"]);
    return added;
  }

  // Rhino refuses a block definition that contains itself, directly or through other blocks:
  // every walk of the scene would recurse without end. The walk keeps its path on a stack of its
  // own, not on the program's: a document may nest blocks many thousands deep.
  void refuseCyclicBlocks(const std::vector<JsonNode>& blocks) {
    // Table indexes 0 to count - 1 are the blocks in file order, as run added them.
    const auto& table = m_doc.InstanceDefinitionTable();
    const int count = static_cast<int>(blocks.size());
    std::map<ON_UUID, int> indexOf;
    for (int i = 0; i < count; ++i) indexOf.emplace(table[i]->Id(), i);
    auto nameOf = [&](int index) {
      std::string name = narrow(table[index]->Name());
      return "\"" + (name.empty() ? idText(table[index]->Id()) : name) + "\"";
    };
    // OnPath marks the definitions on the current walk's path, and Done marks those already fully
    // checked. Reaching an OnPath definition closes a cycle; reaching a Done one needs no second
    // look.
    enum class State : char { Unseen, OnPath, Done };
    std::vector<State> state(count, State::Unseen);
    struct Step {
      int definition;
      int nextObject;  // the definition's object to look at next
    };
    std::vector<Step> path;
    for (int root = 0; root < count; ++root) {
      if (state[root] != State::Unseen) continue;
      state[root] = State::OnPath;
      path.push_back({root, 0});
      while (!path.empty()) {
        // step is not used after the push_back below, which may move the vector's elements.
        Step& step = path.back();
        const CRhinoInstanceDefinition* def = table[step.definition];
        if (step.nextObject >= def->ObjectCount()) {
          state[step.definition] = State::Done;
          path.pop_back();
          continue;
        }
        const auto* ref = dynamic_cast<const CRhinoInstanceObject*>(def->Object(step.nextObject++));
        // Only instance references can nest blocks, so other objects are passed over.
        if (ref == nullptr) continue;
        const auto nested = indexOf.find(ref->InstanceDefinitionId());
        if (nested == indexOf.end() || state[nested->second] == State::Done) continue;
        if (state[nested->second] == State::OnPath) {
          std::string cycle;
          // Suppose A contains an instance of B and B contains one of A. The walk from A pushes B,
          // then finds A on the path, and the refusal on block A reads: block "A" contains itself
          // ("A" contains "B" contains "A").
          auto from =
              std::find_if(path.begin(), path.end(), [&](const Step& s) { return s.definition == nested->second; });
          for (auto it = from; it != path.end(); ++it) cycle += nameOf(it->definition) + " contains ";
          // The refusal is made on the node of the block where the walk started.
          blocks[root].refuse("block " + nameOf(nested->second) + " contains itself (" + cycle +
                              nameOf(nested->second) + ")");
        }
        state[nested->second] = State::OnPath;
        path.push_back({nested->second, 0});
      }
    }
  }

  // A camera: "projection" ("perspective" or "parallel"), "location", "direction" or "target",
  // "up", "lensAngle" (half the smaller field of view, degrees) or "frustum" [l, r, b, t, near, far].
  ON_Viewport camera(const JsonNode& v) {
    ON_Viewport vp;
    vp.SetProjection(v.string("projection", "perspective") == "parallel" ? ON::parallel_view : ON::perspective_view);
    // The location defaults to (0, -10, 5). With "target", the direction points from the location
    // to the target; "direction" alone sets it directly; with neither, the viewport keeps its own
    // direction.
    ON_3dPoint location = v.has("location") ? point3(v["location"]) : ON_3dPoint(0, -10, 5);
    vp.SetCameraLocation(location);
    if (v.has("target")) {
      ON_3dPoint target = point3(v["target"]);
      vp.SetTargetPoint(target);
      vp.SetCameraDirection(target - location);
    } else if (v.has("direction")) {
      vp.SetCameraDirection(ON_3dVector(point3(v["direction"])));
    }
    vp.SetCameraUp(v.has("up") ? ON_3dVector(point3(v["up"])) : ON_3dVector::ZAxis);
    if (v.has("frustum")) {
      JsonNode at = v["frustum"];
      auto f = at.items(6, 6);
      if (!vp.SetFrustum(f[0].number(), f[1].number(), f[2].number(), f[3].number(), f[4].number(), f[5].number()))
        at.refuse("needs left < right, bottom < top and 0 < near < far");
    } else {
      // Without "frustum" a 4:3 frustum is set and the lens angle is then applied, defaulting to
      // 20 degrees. "lensAngle" is not read when "frustum" is given.
      vp.SetFrustum(-1, 1, -0.75, 0.75, 1, 1000);
      vp.SetCameraAngle(ON_RadiansFromDegrees(v.number("lensAngle", 20.0)));
    }
    return vp;
  }

  void light(const JsonNode& l) {
    static const std::map<std::string, ON_Light::Style> styles = {{"point", ON_Light::Style::WorldPoint},
                                                                  {"spot", ON_Light::Style::WorldSpot},
                                                                  {"linear", ON_Light::Style::WorldLinear},
                                                                  {"rectangular", ON_Light::Style::WorldRectangular},
                                                                  {"directional", ON_Light::Style::WorldDirectional},
                                                                  {"ambient", ON_Light::Style::Ambient}};
    ON_Light light;
    // The style defaults to "point". The location, direction, length, width and color keep the
    // light's own values when absent.
    const std::string style = l.string("style", "point");
    auto it = styles.find(style);
    if (it == styles.end()) l["style"].refuse("unknown light style: " + style);
    light.m_style = it->second;
    light.m_id = idOr(l, "id");
    registerObjectId(l, light.m_id);
    light.m_name = ON_wString(widen(l.string("name", std::string())));
    light.m_bOn = l.boolean("enabled", true);
    if (l.has("location")) light.m_location = point3(l["location"]);
    if (l.has("direction")) light.m_direction = ON_3dVector(point3(l["direction"]));
    if (l.has("length")) light.m_length = ON_3dVector(point3(l["length"]));
    if (l.has("width")) light.m_width = ON_3dVector(point3(l["width"]));
    if (l.has("color")) light.m_diffuse = color8(l["color"]);
    light.m_intensity = l.number("intensity", 1.0);
    light.m_spot_angle = l.number("spotAngle", 45.0);
    auto obj = std::make_unique<CRhinoLight>();
    obj->SetLight(light);
    ON_3dmObjectAttributes& a = obj->AttributesForEditing();
    // The object's attributes carry the light's id and name.
    a.m_uuid = light.m_id;
    a.m_name = light.m_name;
    a.m_layer_index = l.has("layer") ? m_layers.find(l["layer"]) : 0;
    obj->SetDeleted(l.boolean("deleted", false));
    auto* added = static_cast<CRhinoLight*>(m_doc.AddObject(std::move(obj)));
    // The added object is also listed in the light table.
    m_doc.LightTable().AddLight(added);
  }

  // Custom meshes may name owners defined later in the file, so they are made last.
  void customMeshes(CRhinoObject& object, const JsonNode& list) {
    auto meshes = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
    for (const JsonNode& c : list.items()) {
      ON_UUID owner = object.Id();
      // Without "owner", an instance belongs to the object that carries the list. By now every
      // object and all block geometry exist, but no light has been added yet.
      if (c.has("owner")) {
        owner = idOf(c["owner"]);
        if (m_doc.LookupObject(owner) == nullptr) c["owner"].refuse("no object has the id " + idText(owner));
      }
      const CRhRdkMaterial* material = c.has("material") ? m_materials.find(c["material"]) : nullptr;
      meshes->instances.push_back(
          std::make_shared<RhRdk::CustomRenderMeshes::Instance>(owner, meshOf(c["mesh"]), material, xformOf(c)));
    }
    object.SetCustomRenderMeshes(meshes);
  }

  CRhinoDoc& m_doc;
  CRhRdkDocument& m_rdk;
  fs::path m_folder;
  // These index what has been added: materials by their document pointer, layers and groups by
  // table index, and blocks by their id.
  Index<const CRhRdkMaterial*> m_materials{"material"};
  Index<int> m_layers{"layer"};
  Index<int> m_groups{"group"};
  Index<ON_UUID> m_blocks{"block"};
  // Holds the id texts of every object and light added, so that no two share an id.
  std::set<std::string> m_objectIds;
  // Holds each object with "customMeshes" together with the node of its list, handled after all
  // objects.
  std::vector<std::pair<CRhinoObject*, JsonNode>> m_customs;
};

}  // namespace

// Keeps one material table entry per RDK material. The first call adds the material's plain form,
// tagged with its instance id; later calls for the same material find that entry, so ten layers
// naming one material share one index.
int plainMaterialIndex(CRhinoDoc& doc, const CRhRdkMaterial& material) {
  CRhinoMaterialTable& table = doc.MaterialTable();
  for (int i = 0; i < table.MaterialCount(); ++i) {
    if (table[i].RdkMaterialInstanceId() == material.InstanceId()) return i;
  }
  ON_Material plain = material.PlainFormForHost();
  plain.SetRdkMaterialInstanceId(material.InstanceId());
  return table.AddMaterial(plain);
}

bool loadText(const std::string& text, const std::string& folder, const std::string& docPath, CRhinoDoc& doc,
              std::string& error) {
  try {
    // Parse errors from nlohmann and every refusal are std::exceptions and are caught below.
    // Entries added before a refusal stay in the document.
    const json root = json::parse(text);
    if (!root.is_object()) fail("the document must be a JSON object");
    doc.SetPathName(widen(docPath).c_str());
    // root lives until run returns, because every JsonNode, including those held in m_customs,
    // refers into it.
    Loader(doc, fs::path(folder)).run(JsonNode(root, ""));
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool load(const std::string& path, CRhinoDoc& doc, std::string& error) {
  // The file is read whole and in binary, so the parser gets its bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  fs::path p = fs::absolute(path).lexically_normal();
  fs::path docPath = p;
  // The document takes the file's absolute path with .3dm in place of its extension. Reading
  // scenes/a.json from /work gives /work/scenes/a.3dm, and /work/scenes becomes the folder against
  // which relative file names resolve.
  docPath.replace_extension(".3dm");
  return loadText(text.str(), p.parent_path().string(), docPath.string(), doc, error);
}

std::shared_ptr<const ON_Mesh> meshFromJson(const std::string& text, std::string& error) {
  try {
    const json mesh = json::parse(text);
    // Refusals start with the path "mesh", as in "mesh.faces[0]: needs 3 to 4 items, has 2".
    return meshOf(JsonNode(mesh, "mesh"));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace rhinodocfile
