#include "changeSet.h"

#include "nimbMaterialRecord.h"
#include "textConvert.h"

ChangeEntry& ChangeSet::objectEntry(const CRhinoObject& object) {
  const ON_UUID id = object.Id();
  auto [it, inserted] = objects.try_emplace(id);
  if (inserted) {
    it->second.id = id;
    it->second.objectType = static_cast<int>(object.ObjectType());
  }
  return it->second;
}

ChangeEntry& ChangeSet::markObjectChanged(const CRhinoObject& object) {
  ChangeEntry& entry = objectEntry(object);
  entry.flags = kAllFlags;
  return entry;
}

ChangeEntry& ChangeSet::componentEntry(const ON_UUID& id) {
  auto [it, inserted] = components.try_emplace(id);
  if (inserted) it->second.id = id;
  return it->second;
}

ChangeEntry& ChangeSet::markComponentAdded(const CRhinoInstanceDefinition& definition) {
  ChangeEntry& entry = componentEntry(definition.Id());
  entry.flags |= kAdded;
  return entry;
}

ChangeEntry& ChangeSet::markComponentDeleted(const CRhinoInstanceDefinition& definition) {
  ChangeEntry& entry = componentEntry(definition.Id());
  entry.flags |= kDeleted;
  return entry;
}

ChangeEntry& ChangeSet::markComponentModified(const CRhinoInstanceDefinition& definition) {
  ChangeEntry& entry = componentEntry(definition.Id());
  entry.flags |= kModified;
  return entry;
}

void ChangeSet::addChangedMaterial(const ON_UUID& materialInstanceId) { materials.insert(materialInstanceId); }

void ChangeSet::clear() {
  objects.clear();
  components.clear();
  materials.clear();
}

void collectTextureExtension(std::set<std::string>& extensions, const NimbTextureRecord& texture) {
  const std::wstring& path = texture.filePath;
  if (path.empty()) return;
  // Texture paths come from Windows documents: both slashes separate folders, whatever the
  // platform's own path rules say.
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // As std::filesystem: "." and ".." and a name whose only dot leads have no extension.
  if (name == L"." || name == L"..") return;
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return;
  const std::wstring extension = name.substr(dot + 1);
  // A name ending in a dot has the extension "." alone: without the dot nothing is left, and an
  // empty entry would only show up as a blank format in the statistics.
  if (extension.empty()) return;
  extensions.insert(wideToMultiByte(CP_ACP, extension.c_str(), static_cast<int>(extension.size())));
}
