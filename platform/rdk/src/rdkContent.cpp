// Contents, materials, textures and the per-document content list of the RDK stand-in.
#include <filesystem>
#include <map>
#include <mutex>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoSdk.h"
#include "serialTable.h"
#include "win32Host.h"

// Fixed id of the default material; makeDefaultMaterial gives it to each document's default, and
// RhRdkMaterialInstanceId maps nil ids to it.
const ON_UUID uuidDefaultMaterialInstance = ON_UuidFromString("AF1E5A3C-4E2B-4B8E-9D33-0C5D7B2A9E01");

bool CRhRdkVariant::AsBool() const {
  if (auto b = std::get_if<bool>(&m_value)) return *b;
  if (auto d = std::get_if<double>(&m_value)) return *d != 0.0;
  // Only the exact texts "true" and "1" count as true; an empty variant is false.
  if (auto s = std::get_if<std::wstring>(&m_value)) return *s == L"true" || *s == L"1";
  return false;
}

double CRhRdkVariant::AsDouble() const {
  if (auto b = std::get_if<bool>(&m_value)) return *b ? 1.0 : 0.0;
  if (auto d = std::get_if<double>(&m_value)) return *d;
  // Strings and the empty variant both give 0.
  return 0.0;
}

ON_wString CRhRdkVariant::AsString() const {
  if (auto s = std::get_if<std::wstring>(&m_value)) return ON_wString(*s);
  if (auto b = std::get_if<bool>(&m_value)) return ON_wString(*b ? L"true" : L"false");
  // std::to_wstring prints six decimals, so 0.5 becomes "0.500000".
  if (auto d = std::get_if<double>(&m_value)) return ON_wString(std::to_wstring(*d));
  return ON_wString();
}

const CRhRdkContentField* CRhRdkContentFields::FindField(const wchar_t* name) const {
  // A null name is looked up as the empty name.
  auto it = m_fields.find(name ? name : L"");
  return it == m_fields.end() ? nullptr : &it->second;
}

void CRhRdkContentFields::Set(const wchar_t* name, const CRhRdkVariant& value) {
  // Replaces any field that already has that name.
  m_fields.insert_or_assign(name, CRhRdkContentField(name, value));
}

ON_wString CRhRdkUuid::String(int length) const {
  ON_wString text;
  ON_UuidToString(*this, text);
  // A negative length, or one at least the text length, returns all 36 characters; length 8
  // returns the Data1 digits only.
  if (length >= 0 && length < text.Length()) return ON_wString(text.Array(), length);
  return text;
}

ON_2dPoint CRhRdkTexture::WcsBoxMapping(const ON_3dPoint& p, const ON_3dVector& n) const {
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // Ties go to z first, then x. For example, normal (1,0,1) maps to (x,y) and (1,1,0) maps to
  // (y,z).
  if (az >= ax && az >= ay) return ON_2dPoint(p.x, p.y);
  if (ax >= ay) return ON_2dPoint(p.y, p.z);
  return ON_2dPoint(p.x, p.z);
}

// Generation, size and object are ignored; only the file name and the local transform are copied.
void CRhRdkTexture::SimulateTexture(CRhRdkSimulatedTexture& simulated, int, int, const CRhinoObject*) const {
  simulated.SetFilename(m_filename);
  simulated.SetLocalMappingTransform(m_localMapping);
}

#if NIMB_RHINO_VERSION >= 8
ON_Material CRhRdkMaterial::ToOnMaterial(int, int, const CRhinoObject*) const { return PlainForm(); }
#else
void CRhRdkMaterial::SimulateMaterial(ON_Material& material, int, int, const CRhinoObject*) const {
  material = PlainForm();
}
#endif

ON_Material CRhRdkMaterial::PlainForm() const {
  // Name and id are applied after the copy, so values set through SetOnMaterial cannot override
  // them.
  ON_Material m = m_plain;
  m.SetName(InstanceName());
  m.SetRdkMaterialInstanceId(InstanceId());
  return m;
}

const CRhRdkContent* CRhRdkMaterial::GetTextureForUsage(int usage) const {
  auto it = m_children.find(usage);
  return it == m_children.end() ? nullptr : it->second.get();
}

bool CRhRdkMaterial::GetTextureChannelInfo(int usage, TextureChannelInfo& info) const {
  auto it = m_channels.find(usage);
  if (it == m_channels.end()) return false;
  info = it->second;
  return true;
}

ON_Texture::TYPE CRhRdkMaterial::TextureTypeFromUsage(int usage) {
  using T = ON_Texture::TYPE;
  // Usages with no case here, such as PBR_BaseColor and PBR_Smudge, give no_texture_type.
  switch (usage) {
    case Diffuse:
      return T::bitmap_texture;
    case Transparency:
      return T::transparency_texture;
    case Bump:
      return T::bump_texture;
    case Environment:
      return T::emap_texture;
    case PBR_Subsurface:
      return T::pbr_subsurface_texture;
    case PBR_SubsurfaceScattering:
      return T::pbr_subsurface_scattering_texture;
    case PBR_SubsurfaceScatteringRadius:
      return T::pbr_subsurface_scattering_radius_texture;
    case PBR_Metallic:
      return T::pbr_metallic_texture;
    case PBR_Specular:
      return T::pbr_specular_texture;
    case PBR_SpecularTint:
      return T::pbr_specular_tint_texture;
    case PBR_Roughness:
      return T::pbr_roughness_texture;
    case PBR_Anisotropic:
      return T::pbr_anisotropic_texture;
    case PBR_AnisotropicRotation:
      return T::pbr_anisotropic_rotation_texture;
    case PBR_Sheen:
      return T::pbr_sheen_texture;
    case PBR_SheenTint:
      return T::pbr_sheen_tint_texture;
    case PBR_Clearcoat:
      return T::pbr_clearcoat_texture;
    case PBR_ClearcoatRoughness:
      return T::pbr_clearcoat_roughness_texture;
    case PBR_OpacityIor:
      return T::pbr_opacity_ior_texture;
    case PBR_OpacityRoughness:
      return T::pbr_opacity_roughness_texture;
    case PBR_Emission:
      return T::pbr_emission_texture;
    case PBR_AmbientOcclusion:
      return T::pbr_ambient_occlusion_texture;
    case PBR_Displacement:
      return T::pbr_displacement_texture;
    case PBR_ClearcoatBump:
      return T::pbr_clearcoat_bump_texture;
    case PBR_Alpha:
      return T::pbr_alpha_texture;
    default:
      return T::no_texture_type;
  }
}

bool CRhRdkMaterial::SmellsLikeGem() const {
  // Tests the plain form, so subclass values count: a physically based material with opacity 0.3
  // has transparency 0.7.
  ON_Material m = PlainForm();
  return m.m_transparency >= 0.5 && m.m_index_of_refraction >= 2.0;
}

bool CRhRdkMaterial::SmellsLikeGlass() const {
  ON_Material m = PlainForm();
  // Glass and gem split on index 2, so a material is never both.
  return m.m_transparency >= 0.5 && m.m_index_of_refraction < 2.0;
}

bool CRhRdkMaterial::SmellsLikeMetal() const { return PlainForm().m_reflectivity >= 0.7; }

void CRhRdkMaterial::SetChildTexture(int usage, std::unique_ptr<CRhRdkContent> texture) {
  m_children[usage] = std::move(texture);
}

std::vector<const CRhRdkContent*> CRhRdkMaterial::ChildContents() const {
  std::vector<const CRhRdkContent*> out;
  for (const auto& [usage, child] : m_children) {
    if (child) out.push_back(child.get());
  }
  return out;
}

ON_Material CRhRdkBasicMaterial::PlainForm() const {
  // The base form comes first for name and id; the basic values then overwrite the copied plain
  // ones.
  ON_Material m = CRhRdkMaterial::PlainForm();
  m.m_diffuse = m_diffuse;
  m.m_emission = m_emission;
  m.m_transparent = m_transparencyColor;
  m.m_reflection = m_reflectivityColor;
  m.m_transparency = m_transparency;
  m.m_reflectivity = m_reflectivity;
  m.m_index_of_refraction = m_ior;
  m.m_reflection_glossiness = m_glossiness;
  return m;
}

ON_Material CRhRdkPhysicallyBasedMaterial::PlainForm() const {
  ON_Material m = CRhRdkMaterial::PlainForm();
  // The material is converted first so that PhysicallyBased() has a physically based part to
  // receive m_pbr. The legacy fields are then derived from it so plain readers see matching
  // values.
  m.ToPhysicallyBased();
  *m.PhysicallyBased() = m_pbr;
  m.m_diffuse = m_pbr.m_baseColor.ToColor();
  m.m_emission = m_pbr.m_emission.ToColor();
  m.m_transparency = 1.0 - m_pbr.m_opacity;
  m.m_reflectivity = m_pbr.m_metallic;
  m.m_index_of_refraction = m_pbr.m_opacityIOR;
  return m;
}

namespace {

struct RdkState {
  std::mutex mutex;
  // Entries are created only in Get and removed only in releaseDocument, both under the mutex.
  std::map<unsigned int, std::unique_ptr<CRhRdkDocument>> documents;  // owned, under mutex
  // The same documents by serial number, for lookups without the mutex.
  nimbsupport::SerialTable<CRhRdkDocument> published;
  std::vector<std::wstring> findFolders;
};

RdkState& state() {
  // Deliberately never freed, so lookups during program shutdown still find valid state.
  static RdkState* s = new RdkState();  // outlives the statics of modules
  return *s;
}

// A basic material keeps its white diffuse default, and the id and name are fixed so every
// document's default is found the same way.
std::unique_ptr<CRhRdkMaterial> makeDefaultMaterial() {
  auto m = std::make_unique<CRhRdkBasicMaterial>();
  m->SetInstanceId(uuidDefaultMaterialInstance);
  m->SetInstanceName(L"Default");
  return m;
}

}  // namespace

// Workers ask for the RDK document once per mesh, so only its first making takes the lock.
CRhRdkDocument& CRhRdkDocument::Get(const CRhinoDoc& doc) {
  const unsigned int serial = doc.RuntimeSerialNumber();
  // Fast path: a document already published is returned without locking.
  if (CRhRdkDocument* made = state().published.find(serial)) return *made;
  std::lock_guard lock(state().mutex);
  // operator[] inserts an empty slot on a miss. The test below repeats the check under the lock,
  // so two threads that both missed the published table make only one document.
  auto& slot = state().documents[serial];
  if (!slot) {
    slot = std::make_unique<CRhRdkDocument>();
    slot->m_default = makeDefaultMaterial();
    slot->m_default->SetDocument(slot.get());
    slot->m_rhinoDocSerial = serial;
    // Published only after the default material and serial are set, so lock-free readers never see
    // a half-built document.
    state().published.publish(serial, slot.get());
  }
  return *slot;
}

const CRhRdkContent* CRhRdkDocument::FindContentInstance(const ON_UUID& id) const {
  auto search = [&](const CRhRdkMaterial* m) -> const CRhRdkContent* {
    if (m == nullptr) return nullptr;
    if (m->InstanceId() == id) return m;
    for (const CRhRdkContent* child : m->ChildContents()) {
      if (child->InstanceId() == id) return child;
    }
    return nullptr;
  };
  // The default is searched before the list, then materials in list order; the first material or
  // child texture with the id wins.
  if (auto found = search(m_default.get())) return found;
  for (const auto& m : m_materials) {
    if (auto found = search(m.get())) return found;
  }
  return nullptr;
}

CRhRdkMaterial* CRhRdkDocument::AddMaterial(std::unique_ptr<CRhRdkMaterial> material) {
  win32host::requireUiThread("CRhRdkDocument::AddMaterial");
  // Linked to the document so EndChange on this material reaches OnMaterialChanged.
  material->SetDocument(this);
  m_materials.push_back(std::move(material));
  return m_materials.back().get();
}

CRhRdkMaterial* CRhRdkDocument::MaterialForEditing(const ON_UUID& id) {
  win32host::requireUiThread("CRhRdkDocument::MaterialForEditing");
  // The default is checked first, so an id shared with a listed material returns the default.
  if (m_default && m_default->InstanceId() == id) return m_default.get();
  for (const auto& m : m_materials) {
    if (m->InstanceId() == id) return m.get();
  }
  return nullptr;
}

void CRhRdkDocument::OnMaterialChanged(const CRhRdkMaterial& material) {
  CRhinoDoc* doc = CRhinoDoc::FromRuntimeSerialNumber(m_rhinoDocSerial);
  // When the Rhino document is gone, the change is not passed to any material table.
  if (doc == nullptr) return;
  ON_Material plain = material.PlainForm();
  plain.SetRdkMaterialInstanceId(material.InstanceId());
  CRhinoMaterialTable& table = doc->MaterialTable();
  int index = -1;
  // Stops at the first table entry carrying this material's id.
  for (int i = 0; i < table.MaterialCount() && index < 0; ++i) {
    if (table[i].RdkMaterialInstanceId() == material.InstanceId()) index = i;
  }
  // A newly added entry is still passed to ModifyMaterial, so the modified event fires in both
  // cases.
  if (index < 0) index = table.AddMaterial(plain);
  table.ModifyMaterial(plain, index);
}

bool CRhRdkMaterial::EndChange() {
  win32host::requireUiThread("CRhRdkMaterial::EndChange");
  if (m_document == nullptr) return false;
  m_document->OnMaterialChanged(*this);
  return true;
}

const CRhRdkContent* RhRdkFindContentInstance(const CRhinoDoc* doc, const ON_UUID& id) {
  return doc ? CRhRdkDocument::Get(*doc).FindContentInstance(id) : nullptr;
}

ON_UUID RhRdkMaterialInstanceId(const CRhinoDoc&, const ON_Material& material) {
  ON_UUID id = material.RdkMaterialInstanceId();
  // A nil id means the plain material stands for the default material.
  return ON_UuidIsNil(id) ? uuidDefaultMaterialInstance : id;
}

bool RhRdkFindFile(unsigned int, const wchar_t* path, ON_wString& found) {
  if (path == nullptr || *path == 0) return false;
  std::wstring name(path);
  // Only the file name is kept: "C:\tex\wood.png" is searched as "wood.png" in each folder.
  if (auto cut = name.find_last_of(L"/\\"); cut != std::wstring::npos) name.erase(0, cut + 1);
  if (name.empty() || name == L"." || name == L"..") return false;
  std::vector<std::wstring> folders;
  {
    std::lock_guard lock(state().mutex);
    // The folder list is copied under the lock, so the file-system checks below run unlocked.
    folders = state().findFolders;
  }
  for (const auto& folder : folders) {
    // Errors are reported through ec and count as not found, so the search moves on to the next
    // folder.
    std::error_code ec;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      found = ON_wString(candidate.wstring());
      return true;
    }
  }
  return false;
}

namespace rdkhost {

void setFindFileFolders(std::vector<std::wstring> folders) {
  std::lock_guard lock(state().mutex);
  state().findFolders = std::move(folders);
}

void releaseDocument(const CRhinoDoc& doc) { releaseDocument(doc.RuntimeSerialNumber()); }

void releaseDocument(unsigned int runtimeSerialNumber) {
  // Declared before the lock, so the document is destroyed after the mutex is released.
  std::unique_ptr<CRhRdkDocument> gone;
  std::lock_guard lock(state().mutex);
  auto it = state().documents.find(runtimeSerialNumber);
  if (it == state().documents.end()) return;
  // Withdrawn before destruction, so lock-free lookups stop finding the document before it is
  // freed.
  state().published.withdraw(runtimeSerialNumber);
  gone = std::move(it->second);
  state().documents.erase(it);
}

}  // namespace rdkhost
