// The host's edit commands and idle time.
#include "hostEdits.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "RhRdkHeaders.h"
#include "hostOptions.h"
#include "hostText.h"
#include "mfcHost.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace hostedits {
namespace {

// An edit that cannot be made: its text goes to the command line.
struct EditError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using hosttext::narrow;
using hosttext::widen;

// The words after the edit's name, for the command that runs next.
std::vector<std::string>& pendingArguments() {
  // Function-local static, built on first use. runCommandLine fills it just before running an
  // edit's command by name, and EditCommand::RunCommand moves it out. The words travel this way
  // because Rhino's command call carries only the name.
  static std::vector<std::string> words;
  return words;
}

// Accepts a word only when std::stod reads all of it and the result is finite. For example, "1.5"
// gives 1.5. "1.5x" stops after 3 of 5 characters and is refused. "inf" and "nan" parse but are
// not finite, so they are refused too. stod's own exceptions become the same EditError.
double number(const std::string& word) {
  try {
    std::size_t used = 0;
    double v = std::stod(word, &used);
    if (used == word.size() && std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  throw EditError("not a number: " + word);
}

// Reads three numbers from a[at], a[at+1] and a[at+2]. a.at throws std::out_of_range when the list
// is short, and RunCommand reports that like any other std::exception.
ON_3dPoint point(const std::vector<std::string>& a, std::size_t at) {
  return ON_3dPoint(number(a.at(at)), number(a.at(at + 1)), number(a.at(at + 2)));
}

// Compares after narrowing, so case and spelling must match exactly.
bool sameName(const ON_wString& name, const std::string& wanted) { return narrow(name) == wanted; }

// The document's object of that name (or id): active top-level objects first, deleted ones only
// when asked. Block-definition geometry is found through its block (memberOf).
CRhinoObject* objectNamed(CRhinoDoc& doc, const std::string& name, bool deleted = false) {
  // A word that is not an id is only matched by name, because a nil id is never compared.
  const ON_UUID id = ON_UuidFromString(name.c_str());
  for (int i = 0; i < doc.ObjectCount(); ++i) {
    CRhinoObject* o = doc.ObjectAt(i);
    // With deleted false only live objects match; with deleted true only deleted ones match. The
    // first match in table order wins, so of two objects with one name the one at the lower index
    // is taken.
    if (o == nullptr || o->IsInstanceDefinitionGeometry() || o->IsDeleted() != deleted) continue;
    if (sameName(o->Name(), name) || (!ON_UuidIsNil(id) && o->Id() == id)) return o;
  }
  throw EditError(std::string(deleted ? "no deleted object named " : "no object named ") + name);
}

// Answers the layer's index in the layer table, the first one whose name matches.
int layerNamed(const CRhinoDoc& doc, const std::string& name) {
  const CRhinoLayerTable& layers = doc.LayerTable();
  for (int i = 0; i < layers.LayerCount(); ++i) {
    if (sameName(layers[i].Name(), name)) return i;
  }
  throw EditError("no layer named " + name);
}

// Looks through the RDK document's materials, then its default material. It hands back the
// editable material that MaterialForEditing gives for the found instance id, so later changes go
// to the document's own material.
CRhRdkMaterial& materialNamed(const CRhinoDoc& doc, const std::string& name) {
  CRhRdkDocument& rdk = CRhRdkDocument::Get(doc);
  for (int i = 0; i < rdk.MaterialCount(); ++i) {
    const CRhRdkMaterial* m = rdk.MaterialAt(i);
    if (m != nullptr && sameName(m->InstanceName(), name)) return *rdk.MaterialForEditing(m->InstanceId());
  }
  if (rdk.DefaultMaterial() != nullptr && sameName(rdk.DefaultMaterial()->InstanceName(), name)) {
    return *rdk.MaterialForEditing(rdk.DefaultMaterial()->InstanceId());
  }
  throw EditError("no material named " + name);
}

// Skips null and deleted definitions. The answer is the table index that replaceDefinitionGeometry
// takes.
int blockNamed(const CRhinoDoc& doc, const std::string& name) {
  const CRhinoInstanceDefinitionTable& blocks = doc.InstanceDefinitionTable();
  for (int i = 0; i < blocks.InstanceDefinitionCount(); ++i) {
    const CRhinoInstanceDefinition* d = blocks[i];
    if (d != nullptr && !d->IsDeleted() && sameName(d->Name(), name)) return i;
  }
  throw EditError("no block named " + name);
}

// Only ids listed by the definition are searched, and deleted objects are skipped. The const_cast
// lets callers pass the object on as the one to replace.
CRhinoObject* memberOf(CRhinoDoc& doc, const CRhinoInstanceDefinition& block, const std::string& name) {
  for (const ON_UUID& id : block.ObjectIds()) {
    const CRhinoObject* o = doc.LookupObject(id);
    if (o != nullptr && !o->IsDeleted() && sameName(o->Name(), name)) return const_cast<CRhinoObject*>(o);
  }
  throw EditError("block " + narrow(block.Name()) + " holds no object named " + name);
}

// Skips deleted lights and answers the index that ModifyLight and DeleteLight take.
int lightNamed(const CRhinoDoc& doc, const std::string& name) {
  const CRhinoLightTable& lights = doc.LightTable();
  for (int i = 0; i < lights.LightCount(); ++i) {
    if (!lights[i].IsDeleted() && sameName(lights[i].Name(), name)) return i;
  }
  throw EditError("no light named " + name);
}

// The named views are counted by probing: the loop stops at the first index for which NamedView
// returns null.
int namedViewNamed(const CRhinoDoc& doc, const std::string& name) {
  const CRhinoDocProperties& p = doc.Properties();
  for (int i = 0; p.NamedView(i) != nullptr; ++i) {
    if (sameName(p.NamedView(i)->m_name, name)) return i;
  }
  throw EditError("no named view called " + name);
}

// Every view and camera edit needs a view, so a document without one fails here with a message.
CRhinoView& activeView(const CRhinoDoc& doc) {
  CRhinoView* view = rhinohost::activeView(&doc);
  if (view == nullptr) throw EditError("the document has no view");
  return *view;
}

// Accepts between least and max(least, most) words, so with most left at 0 exactly least words are
// needed. For example, need(a, 2, 5) takes 2 to 5 words, so rotate and scale check again to refuse
// 3 or 4.
void need(const std::vector<std::string>& a, std::size_t least, std::size_t most = 0) {
  if (a.size() < least || a.size() > std::max(least, most)) throw EditError("wrong number of arguments");
}

// Turns a false result from the document into an EditError with that text, which RunCommand
// prints.
void checked(bool ok, const char* what) {
  if (!ok) throw EditError(what);
}

// --- Objects ---

void transform(CRhinoDoc& doc, const std::vector<std::string>& a, const ON_Xform& xform) {
  // a[0] is the object's name. TransformObject returning null is taken as failure.
  checked(doc.TransformObject(objectNamed(doc, a[0]), xform) != nullptr, "the object cannot be transformed");
}

// Arguments are NAME DX DY DZ. The three numbers after the name are used as the translation
// vector.
void moveEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 4);
  transform(doc, a, ON_Xform::TranslationTransformation(ON_3dVector(point(a, 1))));
}

// Arguments are NAME DEGREES or NAME DEGREES CX CY CZ. The angle turns about the Z axis through
// the given centre, or through the origin.
void rotateEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 2, 5);
  if (a.size() != 2 && a.size() != 5) throw EditError("wrong number of arguments");
  const ON_3dPoint center = a.size() == 5 ? point(a, 2) : ON_3dPoint::Origin;
  transform(doc, a, ON_Xform::RotationTransformation(ON_RadiansFromDegrees(number(a[1])), ON_3dVector::ZAxis, center));
}

// Only a factor of exactly 0 is refused, so a negative factor passes. The centre is optional, as
// for rotate.
void scaleEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 2, 5);
  if (a.size() != 2 && a.size() != 5) throw EditError("wrong number of arguments");
  const double factor = number(a[1]);
  if (factor == 0.0) throw EditError("a scale of 0 flattens the object");
  transform(doc, a, ON_Xform::ScaleTransformation(a.size() == 5 ? point(a, 2) : ON_3dPoint::Origin, factor));
}

// DeleteObject's result is checked, so an object the document will not delete is reported.
void deleteEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 1);
  checked(doc.DeleteObject(objectNamed(doc, a[0])), "the object cannot be deleted");
}

// Passes deleted = true, so only an object that is deleted now can be found and brought back.
void undeleteEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 1);
  checked(doc.UndeleteObject(objectNamed(doc, a[0], true)), "the object cannot be undeleted");
}

// A new mesh object made from the document file's form of a mesh, on a layer.
void addObject(CRhinoDoc& doc, const std::string& name, const std::string& layer, const std::string& meshJson) {
  // The layer is looked up before the mesh is parsed, so a wrong layer name fails first. The
  // parsed mesh becomes the new object's cached render mesh. Name and layer are set before
  // AddObject takes ownership of the object.
  const int layerIndex = layerNamed(doc, layer);
  std::string error;
  std::shared_ptr<const ON_Mesh> mesh = rhinodocfile::meshFromJson(meshJson, error);
  if (!mesh) throw EditError("not a mesh: " + error);
  auto made = std::make_unique<CRhinoMeshObject>();
  made->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  ON_3dmObjectAttributes& attributes = made->AttributesForEditing();
  attributes.m_name = ON_wString(widen(name));
  attributes.m_layer_index = layerIndex;
  checked(doc.AddObject(std::move(made)) != nullptr, "the object cannot be added");
}

void addMeshEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 3);
  addObject(doc, a[0], a[1], a[2]);
}

// Arguments are NAME LAYER X0 Y0 Z0 X1 Y1 Z1. The corners are written into the JSON box form that
// meshFromJson reads.
void addBoxEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 8);
  const ON_3dPoint lo = point(a, 2), hi = point(a, 5);
  // Each %.17g value is at most 24 characters, so six of them plus the fixed text stay well under
  // 256.
  char box[256];
  std::snprintf(box, sizeof box, R"({"box":{"min":[%.17g,%.17g,%.17g],"max":[%.17g,%.17g,%.17g]}})", lo.x, lo.y, lo.z,
                hi.x, hi.y, hi.z);
  addObject(doc, a[0], a[1], box);
}

// Sets the object as the material's source, stores the plain material index for the RDK material,
// and assigns the RDK material itself. The edited copy of the attributes is then committed through
// ModifyObjectAttributes.
void setMaterialEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 2);
  CRhinoObject* object = objectNamed(doc, a[0]);
  CRhRdkMaterial& material = materialNamed(doc, a[1]);
  ON_3dmObjectAttributes attributes = object->Attributes();
  attributes.SetMaterialSource(ON::object_material_source::material_from_object);
  attributes.m_material_index = rhinodocfile::plainMaterialIndex(doc, material);
  object->SetRdkMaterial(&material);
  checked(doc.ModifyObjectAttributes(object, attributes), "the object's material cannot be changed");
}

// Works on a copy of the attributes, which takes effect only through ModifyObjectAttributes.
void setLayerEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 2);
  CRhinoObject* object = objectNamed(doc, a[0]);
  ON_3dmObjectAttributes attributes = object->Attributes();
  attributes.m_layer_index = layerNamed(doc, a[1]);
  checked(doc.ModifyObjectAttributes(object, attributes), "the object's layer cannot be changed");
}

// --- Layers ---

bool isBelow(const CRhinoLayerTable& layers, int index, int ancestor) {
  for (int depth = 0; depth < 64; ++depth) {
    const ON_UUID parent = layers[index].ParentLayerId();
    if (ON_UuidIsNil(parent)) return false;
    index = layers.FindLayerFromId(parent, false);
    if (index < 0) return false;
    if (index == ancestor) return true;
  }
  return false;
}

// Answers -1 for a top-level layer. FindLayerFromId's own negative result is passed on when the
// parent cannot be found.
int parentOf(const CRhinoLayerTable& layers, int index) {
  const ON_UUID parent = layers[index].ParentLayerId();
  return ON_UuidIsNil(parent) ? -1 : layers.FindLayerFromId(parent, false);
}

// True when the layer and every layer above it up to `top` (not included) are on.
bool onUpTo(const CRhinoLayerTable& layers, int index, int top) {
  // For example, with layers A > B > C, onUpTo(C, A) checks C and B but not A. A negative index
  // ends the walk with true.
  for (int depth = 0; depth < 64 && index >= 0 && index != top; ++depth, index = parentOf(layers, index)) {
    if (!layers[index].IsVisible()) return false;
  }
  return true;
}

// Turning a layer off hides it and, in the model, the layers below it; turning it on shows it and
// them again where their own switch is on, as Rhino's layer panel does. Below a layer that is off
// (or hidden in the model) nothing is shown in the model, whatever its own switch.
void layerVisibility(CRhinoDoc& doc, const std::vector<std::string>& a, bool visible) {
  // The layer's model visibility needs its own switch on and, when it has a parent, the parent
  // both on and shown in the model. For example, showing B under an A that is off leaves B on but
  // hidden in the model.
  need(a, 1);
  CRhinoLayerTable& layers = doc.LayerTable();
  const int index = layerNamed(doc, a[0]);
  const int parent = parentOf(layers, index);
  const bool shown = visible && (parent < 0 || (layers[parent].IsVisible() && layers[parent].ModelIsVisible()));
  ON_Layer layer = layers[index];
  layer.SetVisible(visible);
  layer.SetModelVisible(shown);
  checked(layers.ModifyLayer(layer, index), "the layer cannot be changed");
  // Every layer below the changed one is recomputed: it is shown only if the changed layer is
  // shown and each layer from it up to the changed one is on. Layers that already match are left
  // alone, and their ModifyLayer results are not checked.
  for (int i = 0; i < layers.LayerCount(); ++i) {
    if (!isBelow(layers, i, index)) continue;
    ON_Layer child = layers[i];
    const bool childShown = shown && onUpTo(layers, i, index);
    if (child.ModelIsVisible() == childShown) continue;
    child.SetModelVisible(childShown);
    layers.ModifyLayer(child, i);
  }
}

// Both words take one argument, the layer's name, and differ only in the switch they set.
void hideLayerEdit(CRhinoDoc& doc, const std::vector<std::string>& a) { layerVisibility(doc, a, false); }
void showLayerEdit(CRhinoDoc& doc, const std::vector<std::string>& a) { layerVisibility(doc, a, true); }

// --- Block definitions ---

// A block definition's geometry changes as Rhino's block editor changes it: the definition gets
// new objects (copies of the ones kept, one of them perhaps moved) and the old ones are deleted,
// then the definition table reports the definition modified.
void replaceDefinitionGeometry(CRhinoDoc& doc, int index, const CRhinoObject* changed, const ON_Xform* move) {
  // Gathers the old members before adding anything, so the copies are made from live objects. Each
  // copy gets a nil uuid and is added, except that the changed object is left out when move is
  // null. The old members are deleted afterwards, and then the new id list is stored and reported.
  CRhinoInstanceDefinitionTable& blocks = doc.InstanceDefinitionTable();
  CRhinoInstanceDefinition* block = blocks.DefinitionForEditing(index);
  std::vector<CRhinoObject*> old;
  for (const ON_UUID& id : block->ObjectIds()) {
    if (const CRhinoObject* o = doc.LookupObject(id)) old.push_back(const_cast<CRhinoObject*>(o));
  }
  std::vector<ON_UUID> ids;
  for (CRhinoObject* o : old) {
    if (o == changed && move == nullptr) continue;  // removed
    std::unique_ptr<CRhinoObject> copy = o->DuplicateRhinoObject();
    if (o == changed) copy->TransformGeometry(*move);
    copy->AttributesForEditing().m_uuid = ON_nil_uuid;  // a new object of the definition
    copy->SetDeleted(false);
    ids.push_back(doc.AddObject(std::move(copy))->Id());
  }
  for (CRhinoObject* o : old) {
    if (!o->IsDeleted()) doc.DeleteObject(o);
  }
  block->SetObjectIds(std::move(ids));
  blocks.ModifyInstanceDefinition(index);
}

// Arguments are BLOCK NAME DX DY DZ. The named member's copy is translated by DX DY DZ.
void blockMoveEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 5);
  const int index = blockNamed(doc, a[0]);
  const CRhinoObject* member = memberOf(doc, *doc.InstanceDefinitionTable()[index], a[1]);
  const ON_Xform move = ON_Xform::TranslationTransformation(ON_3dVector(point(a, 2)));
  replaceDefinitionGeometry(doc, index, member, &move);
}

// Arguments are BLOCK NAME. A null move makes replaceDefinitionGeometry leave that member out.
void blockDeleteEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 2);
  const int index = blockNamed(doc, a[0]);
  replaceDefinitionGeometry(doc, index, memberOf(doc, *doc.InstanceDefinitionTable()[index], a[1]), nullptr);
}

// --- Render materials ---

void materialColorEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  // Arguments are MATERIAL R G B, each a whole number from 0 to 255. For example, 127.5 or 256 are
  // refused.
  need(a, 4);
  CRhRdkMaterial& material = materialNamed(doc, a[0]);
  int rgb[3];
  for (int k = 0; k < 3; ++k) {
    const double v = number(a[1 + k]);
    if (v < 0 || v > 255 || v != std::floor(v)) throw EditError("a colour channel is a whole number 0..255");
    rgb[k] = static_cast<int>(v);
  }
  const ON_Color colour(rgb[0], rgb[1], rgb[2]);
  // The changes go between BeginChange and EndChange. A basic material sets its diffuse colour. A
  // physically based one sets its base colour, each channel divided by 255 with alpha 1. Any other
  // kind goes through its plain ON_Material form.
  material.BeginChange();
  if (auto* basic = dynamic_cast<CRhRdkBasicMaterial*>(&material)) {
    basic->m_diffuse = colour;
  } else if (auto* pbr = dynamic_cast<CRhRdkPhysicallyBasedMaterial*>(&material)) {
    pbr->m_pbr.m_baseColor = ON_4fColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
  } else {
    ON_Material plain = material.PlainFormForHost();
    plain.m_diffuse = colour;
    material.SetOnMaterial(plain);
  }
  material.EndChange();
}

// Arguments are MATERIAL USAGE FILE. USAGE must be one of the four words in the map, and it picks
// the child texture slot that the new file texture fills.
void materialTextureEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 3);
  CRhRdkMaterial& material = materialNamed(doc, a[0]);
  static const std::map<std::string, int> usages = {{"diffuse", CRhRdkMaterial::Diffuse},
                                                    {"transparency", CRhRdkMaterial::Transparency},
                                                    {"bump", CRhRdkMaterial::Bump},
                                                    {"environment", CRhRdkMaterial::Environment}};
  auto usage = usages.find(a[1]);
  if (usage == usages.end()) throw EditError("texture usage is diffuse, transparency, bump or environment");
  std::error_code ec;
  // A relative path is made absolute against the current directory before it is stored. A path
  // error or a file that is not regular is refused.
  const std::filesystem::path file = std::filesystem::absolute(a[2], ec);
  if (ec || !std::filesystem::is_regular_file(file)) throw EditError("no texture file " + a[2]);
  auto texture = std::make_unique<CRhRdkTexture>();
  texture->SetFilename(file.wstring().c_str());
  material.BeginChange();
  material.SetChildTexture(usage->second, std::move(texture));
  material.EndChange();
}

// --- Lights ---

ON_Light lightFrom(const std::vector<std::string>& a, ON_Light light) {
  // Arguments are NAME STYLE X Y Z, optionally followed by DX DY DZ, so 5 or 8 words. The light
  // passed in is the starting point, so ChangeLight keeps every field this does not set. Linear
  // and rectangular lights with a zero length get a unit X length, and rectangular ones with a
  // zero width get a unit Y width.
  static const std::map<std::string, ON_Light::Style> styles = {{"point", ON_Light::Style::WorldPoint},
                                                                {"spot", ON_Light::Style::WorldSpot},
                                                                {"linear", ON_Light::Style::WorldLinear},
                                                                {"rectangular", ON_Light::Style::WorldRectangular},
                                                                {"directional", ON_Light::Style::WorldDirectional}};
  if (a.size() != 5 && a.size() != 8) throw EditError("wrong number of arguments");
  auto style = styles.find(a[1]);
  if (style == styles.end()) throw EditError("light style is point, spot, linear, rectangular or directional");
  light.m_style = style->second;
  light.m_location = point(a, 2);
  if (a.size() == 8) light.m_direction = ON_3dVector(point(a, 5));
  if (light.IsLinearLight() || light.IsRectangularLight()) {
    if (light.m_length.IsZero()) light.m_length = ON_3dVector(1, 0, 0);
    if (light.IsRectangularLight() && light.m_width.IsZero()) light.m_width = ON_3dVector(0, 1, 0);
  }
  return light;
}

void addLightEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  // The word count is checked by lightFrom, not by need.
  ON_Light light = lightFrom(a, ON_Light());
  auto object = std::make_unique<CRhinoLight>();
  // One new id serves both the light and the object's attributes, and the name is copied to both,
  // so the object and its light agree.
  light.m_id = ON_CreateId();
  light.m_name = ON_wString(widen(a.at(0)));
  object->SetLight(light);
  object->AttributesForEditing().m_uuid = light.m_id;
  object->AttributesForEditing().m_name = light.m_name;
  auto* added = static_cast<CRhinoLight*>(doc.AddObject(std::move(object)));
  doc.LightTable().AddLight(added);
}

void changeLightEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  // need takes 5 to 8 words, and lightFrom then refuses 6 or 7.
  need(a, 5, 8);
  const int index = lightNamed(doc, a[0]);
  checked(doc.LightTable().ModifyLight(lightFrom(a, doc.LightTable()[index].Light()), index),
          "the light cannot be changed");
}

void deleteLightEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 1);
  checked(doc.LightTable().DeleteLight(lightNamed(doc, a[0])), "the light cannot be deleted");
}

// --- Named views and the camera ---

void addNamedViewEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  // The new view is named a[0], gets a new id, and takes the active viewport's camera.
  need(a, 1);
  ON_3dmView view;
  view.m_name = ON_wString(widen(a[0]));
  view.m_named_view_id = ON_CreateId();
  view.m_vp = activeView(doc).ActiveViewport().VP();
  doc.Properties().AddNamedView(view);
}

// Keeps the named view's name and id and replaces only its viewport with the active one's.
void changeNamedViewEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 1);
  const int index = namedViewNamed(doc, a[0]);
  ON_3dmView view = *doc.Properties().NamedView(index);
  view.m_vp = activeView(doc).ActiveViewport().VP();
  doc.Properties().ModifyNamedView(index, view);
}

void deleteNamedViewEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 1);
  doc.Properties().DeleteNamedView(namedViewNamed(doc, a[0]));
}

// Arguments are X Y Z TX TY TZ and an optional LENS in degrees, strictly between 0 and 90. The
// view looks from the location at the target, with Z kept as up. moveCamera applies the changed
// viewport to the view.
void cameraEdit(CRhinoDoc& doc, const std::vector<std::string>& a) {
  need(a, 6, 7);
  CRhinoView& view = activeView(doc);
  const ON_3dPoint location = point(a, 0), target = point(a, 3);
  if (location == target) throw EditError("the camera cannot look at its own location");
  ON_Viewport camera = view.ActiveViewport().VP();
  camera.SetCameraLocation(location);
  camera.SetTargetPoint(target);
  camera.SetCameraDirection(target - location);
  camera.SetCameraUp(ON_3dVector::ZAxis);
  if (a.size() == 7) {
    const double lens = number(a[6]);
    if (lens <= 0 || lens >= 90) throw EditError("the lens angle is between 0 and 90 degrees");
    camera.SetCameraAngle(ON_RadiansFromDegrees(lens));
  }
  rhinohost::moveCamera(&view, camera);
}

// --- Application settings ---

// What a user changes in Rhino's options or the registry while Rhino runs.
void settingEdit(CRhinoDoc&, const std::vector<std::string>& a) {
  // Takes the same SECTION/ENTRY=VALUE form as --setting and writes it through the profile store
  // while the program runs.
  need(a, 1);
  std::optional<hostoptions::Options::Setting> setting = hostoptions::parseSetting(a[0]);
  if (!setting) throw EditError("needs SECTION/ENTRY=VALUE, not " + a[0]);
  mfchost::setProfileString(setting->section, setting->entry, setting->value);
}

using Edit = void (*)(CRhinoDoc&, const std::vector<std::string>&);

// One edit as a command of the host's own.
class EditCommand : public CRhinoCommand {
 public:
  // Each command gets a fresh UUID when it is built.
  EditCommand(const wchar_t* name, Edit edit) : m_name(name), m_edit(edit), m_id(ON_CreateId()) {}
  UUID CommandUUID() override { return m_id; }
  const wchar_t* EnglishCommandName() override { return m_name; }
  result RunCommand(const CRhinoCommandContext& context) override {
    // The words are moved out and the store emptied before the edit runs, so a later run of the
    // same command by name alone starts with no words.
    const std::vector<std::string> arguments = std::move(pendingArguments());
    pendingArguments().clear();
    CRhinoDoc* doc = context.Document();
    // Any std::exception is printed as "Name: message" on the command line and answered as
    // failure.
    try {
      if (doc == nullptr) throw EditError("no document is open");
      m_edit(*doc, arguments);
      return success;
    } catch (const std::exception& e) {
      RhinoApp().Print("%s: %s\n", narrow(m_name).c_str(), e.what());
      return failure;
    }
  }

 private:
  // Points at a string literal in editTable, which lives for the whole program.
  const wchar_t* m_name;
  Edit m_edit;
  ON_UUID m_id;
};

// Keys are lower case and are matched against the lowered first word of a line. Each value holds
// the English command name and the edit it runs.
const std::map<std::string, std::pair<const wchar_t*, Edit>>& editTable() {
  static const std::map<std::string, std::pair<const wchar_t*, Edit>> table = {
      {"move", {L"Move", moveEdit}},
      {"rotate", {L"Rotate", rotateEdit}},
      {"scale", {L"Scale", scaleEdit}},
      {"delete", {L"Delete", deleteEdit}},
      {"undelete", {L"Undelete", undeleteEdit}},
      {"addmesh", {L"AddMesh", addMeshEdit}},
      {"addbox", {L"AddBox", addBoxEdit}},
      {"setmaterial", {L"SetMaterial", setMaterialEdit}},
      {"setlayer", {L"SetLayer", setLayerEdit}},
      {"hidelayer", {L"HideLayer", hideLayerEdit}},
      {"showlayer", {L"ShowLayer", showLayerEdit}},
      {"blockmove", {L"BlockMove", blockMoveEdit}},
      {"blockdelete", {L"BlockDelete", blockDeleteEdit}},
      {"materialcolor", {L"MaterialColor", materialColorEdit}},
      {"materialtexture", {L"MaterialTexture", materialTextureEdit}},
      {"addlight", {L"AddLight", addLightEdit}},
      {"changelight", {L"ChangeLight", changeLightEdit}},
      {"deletelight", {L"DeleteLight", deleteLightEdit}},
      {"addnamedview", {L"AddNamedView", addNamedViewEdit}},
      {"changenamedview", {L"ChangeNamedView", changeNamedViewEdit}},
      {"deletenamedview", {L"DeleteNamedView", deleteNamedViewEdit}},
      {"camera", {L"Camera", cameraEdit}},
      {"setting", {L"Setting", settingEdit}},
  };
  return table;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void closeActiveDocument() {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (doc == nullptr) {
    RhinoApp().Print("Close: no document is open\n");
    return;
  }
  // The serial number is read before closing, because the RDK document is released by that number
  // once the document itself is closed.
  const unsigned int serial = doc->RuntimeSerialNumber();
  rhinohost::closeDocument(doc);
  rhinohost::setActiveDocument(nullptr);
  rdkhost::releaseDocument(serial);
}

}  // namespace

void registerEditCommands() {
  // The commands live as long as this static vector. Because it is not empty after the first call,
  // later calls add nothing.
  static std::vector<std::unique_ptr<EditCommand>> commands;
  if (!commands.empty()) return;
  for (const auto& [key, entry] : editTable()) commands.push_back(std::make_unique<EditCommand>(entry.first, entry.second));
}

// For example, "  a b \r" gives "a b". A line of only blanks gives an empty string.
std::string trimmed(const std::string& line) {
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

// For example, Move "south wall" 1 2 3 gives Move, south wall, 1, 2, 3. A quote toggles quoting
// and is dropped, so a"b c"d gives ab cd, and an unclosed quote runs to the end of the line.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    // Only a word that starts with '{' or '[' takes the rest of the line, up to its last
    // non-blank, with its quotes kept.
    if (line[i] == '{' || line[i] == '[') {
      std::size_t end = line.find_last_not_of(" \t\r\n");
      words.push_back(line.substr(i, end - i + 1));
      break;
    }
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i]))); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word += line[i];
      }
    }
    words.push_back(word);
  }
  return words;
}

namespace {

// A line waiting for the pump it is to arrive in.
struct PumpLine {
  // Compared for equality with the count runDuePumpLines receives, so it must be above pumpCount
  // when stored.
  int pump;  // the PumpMessage call, counted as rhinohost::pumpCount counts them
  std::string line;
};

// Function-local static, kept in the order the lines were given.
std::vector<PumpLine>& pumpLines() {
  static std::vector<PumpLine> lines;
  return lines;
}
// The lines that ran in a pump and failed (or named no command).
int pumpLineFailures = 0;

// words must not be empty. A first word that is not an edit runs the whole line as a command. For
// an edit, the words after it are staged and its command is run by its English name. The store is
// cleared afterwards in case the command never took the words.
CRhinoCommand::result runCommandLine(const std::vector<std::string>& words, const std::string& line) {
  auto edit = editTable().find(lower(words[0]));
  if (edit == editTable().end()) return rhinohost::runCommand(widen(line));
  pendingArguments().assign(words.begin() + 1, words.end());
  const CRhinoCommand::result result = rhinohost::runCommand(edit->second.first);
  pendingArguments().clear();
  return result;
}

// Runs the lines due in this pump, in the order they were given. Inside a pump the loop is not
// turned again: the push that pumps goes on once they are made, as after a message Rhino dispatched.
void runDuePumpLines(int pump) {
  // erase_if takes the due lines out before any runs, so a line that pumps again cannot run twice.
  // Lines for later pumps stay. An unknown command also counts as a failure, because it is neither
  // success nor nothing.
  std::vector<std::string> due;
  std::erase_if(pumpLines(), [&](const PumpLine& waiting) {
    if (waiting.pump != pump) return false;
    due.push_back(waiting.line);
    return true;
  });
  for (const std::string& line : due) {
    const CRhinoCommand::result result = runCommandLine(splitWords(line), line);
    if (result == CRhinoCommand::unknown_command) RhinoApp().Print("AtPump: unknown command: %s\n", line.c_str());
    if (result != CRhinoCommand::success && result != CRhinoCommand::nothing) ++pumpLineFailures;
  }
}

// "AtPump K LINE": LINE arrives inside the K-th PumpMessage call from now (1: the next one).
LineResult atPump(const std::string& line, const std::vector<std::string>& words) {
  // The count must be the integer words[1] exactly as written: "2.0", "+2" and "02" fail the
  // to_string check. At least three words are needed.
  double count = 0;
  try {
    if (words.size() >= 3) count = number(words[1]);
  } catch (const EditError&) {
  }
  // The range is checked on the number as given: a count past what an int holds has no int value.
  const int pumps = count >= 1 && count <= 1'000'000 ? static_cast<int>(count) : 0;
  if (pumps == 0 || std::to_string(pumps) != words[1]) {
    RhinoApp().Print("AtPump: give the pump (1 to 1000000) and the line to run in it\n");
    return LineResult::Failed;
  }
  // The line as it was given, after the count: its own quotes and JSON stay as they are.
  const std::size_t verbAt = line.find_first_not_of(" \t");
  const std::size_t countAt = line.find_first_not_of(" \t", line.find_first_of(" \t", verbAt));
  const std::string rest = trimmed(line.substr(line.find_first_of(" \t", countAt)));
  const std::string verb = lower(words[2]);
  // A pump is part of a command that runs: the loop's own work (idle time, closing the document,
  // the end of the script) cannot come inside it.
  if (verb == "idle" || verb == "close" || verb == "exit" || verb == "atpump") {
    RhinoApp().Print("AtPump: %s cannot arrive inside a pump\n", words[2].c_str());
    return LineResult::Failed;
  }
  // Set on every call. The listener runs whatever lines are due in each pump.
  rhinohost::setPumpListener(runDuePumpLines);
  // For example, with pumpCount at 10 and K = 2, the line runs inside pump 12.
  pumpLines().push_back({rhinohost::pumpCount() + pumps, rest});
  return LineResult::Done;
}

}  // namespace

// Reports each line still waiting. The failure count is the lines that never ran plus those that
// failed in their pump; the counter is reset by std::exchange and the list cleared.
int finishPumpLines() {
  for (const PumpLine& waiting : pumpLines()) {
    RhinoApp().Print("AtPump: pump %d never came (%d came), so this did not run: %s\n", waiting.pump,
                     rhinohost::pumpCount(), waiting.line.c_str());
  }
  const int failures = static_cast<int>(pumpLines().size()) + std::exchange(pumpLineFailures, 0);
  pumpLines().clear();
  return failures;
}

LineResult runLine(const std::string& line) {
  std::vector<std::string> words = splitWords(line);
  // A blank line, or one of only spaces, does nothing and counts as done.
  if (words.empty()) return LineResult::Done;
  const std::string verb = lower(words[0]);
  // Exit, AtPump, Idle and Close are checked first, so a command with one of these names cannot be
  // run from a line.
  if (verb == "exit") return LineResult::Exit;
  if (verb == "atpump") return atPump(line, words);
  if (verb == "idle") {
    // Needs exactly two words. The -1 start makes a missing or unreadable time fail the range
    // check. 0 is allowed and still turns the loop once.
    double ms = -1;
    try {
      if (words.size() == 2) ms = number(words[1]);
    } catch (const EditError&) {
    }
    if (ms < 0 || ms > 3'600'000) {
      RhinoApp().Print("Idle: give the time in milliseconds (0 to 3600000)\n");
      return LineResult::Failed;
    }
    idleFor(static_cast<std::uint64_t>(ms));
    return LineResult::Done;
  }
  if (verb == "close") {
    // Close settles the loop too, so work posted by the closing runs before the next line.
    closeActiveDocument();
    settle();
    return LineResult::Done;
  }
  const CRhinoCommand::result result = runCommandLine(words, line);
  // Settles after every command, failed ones too, before the result is sorted.
  settle();
  if (result == CRhinoCommand::unknown_command) return LineResult::Unknown;
  // The run's exit code counts what each command reported to the host, plug-in commands too: one
  // that failed is told apart from one that succeeded with a message of its own.
  if (result != CRhinoCommand::success && result != CRhinoCommand::nothing) return LineResult::Failed;
  return LineResult::Done;
}

void settle() {
  // Stops as soon as pumpOnce returns false, or after 1000 rounds, so a loop that keeps finding
  // work cannot hold the line forever.
  for (int i = 0; i < 1000 && win32host::pumpOnce(); ++i) {
  }
}

void idleFor(std::uint64_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  // Uses the steady clock, so a change of the wall clock neither shortens nor lengthens the wait.
  // The do-while turns the loop at least once, even for 0 ms.
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    win32host::pumpOnce();
    // A waiting Rhino sleeps until a message comes; the stand-in's loop has no wake-up, so it
    // looks again after a short nap (timers are due to the millisecond at most this late).
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (Clock::now() < end);
}

}  // namespace hostedits
