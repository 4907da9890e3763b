/*
 * Resolves a texture path stored in a model to a file on this machine, trying in turn the stored
 * path as it is, Rhino's render file search, and then the bare file name inside folders beside the
 * document. textureFileName cuts the stored path down to its last component,
 * listDocumentSubfolders gives the folders in search order, and locateTextureFile joins the name
 * onto each folder and returns the first regular file it finds, else the stored path unchanged.
 * File-system errors are taken as error codes or caught, so a folder that cannot be read simply
 * yields no match.
 */
#include "nimbTextureLocator.h"

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

std::wstring textureFileName(const std::wstring& path) {
  // Stored paths come from model files, often written on Windows: both separators split, and only
  // the last component may be joined onto a local folder.
  std::wstring name = path;
  // Example: "C:\maps/wood.png" cuts after the last "/" and leaves "wood.png"; a trailing
  // separator, as in "maps/", leaves "".
  if (auto cut = name.find_last_of(L"/\\"); cut != std::wstring::npos) name.erase(0, cut + 1);
  // Joined onto a folder, "." or ".." would name a folder rather than a file, so they become ""
  // and the caller keeps the stored path.
  if (name == L"." || name == L"..") name.clear();
  return name;
}

std::vector<std::wstring> listDocumentSubfolders(CRhinoDoc* document) {
  std::vector<std::wstring> folders;
  if (document == nullptr) return folders;
  fs::path docPath;
  try {
    // An unsaved document gives an empty path, whose parent is empty, so no folders are returned
    // below.
    docPath = fs::path(std::wstring(document->GetPathName()));
  } catch (const std::exception&) {
    return folders;
  }
  const std::wstring stem = docPath.stem().wstring();
  const fs::path folder = docPath.parent_path();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return folders;

  // Matched against what follows the stem: for stem "house", "house_maps" leaves "_maps" and
  // matches, while "house2" leaves "2" and does not.
  static const std::wregex rest(L"_.*", std::regex_constants::ECMAScript);
  fs::directory_iterator it(folder, ec), end;
  // The first iteration error ends the scan; folders found so far are still returned.
  for (; !ec && it != end; it.increment(ec)) {
    try {
      std::error_code entryError;
      if (!it->is_directory(entryError)) continue;
      const std::wstring name = it->path().filename().wstring();
      if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
      if (std::regex_match(name.substr(stem.size()), rest)) folders.push_back(it->path().wstring());
    } catch (const std::exception&) {
      // A name that cannot be converted is not one of ours.
    }
  }
  // The document's own folder always comes last, after every matching subfolder.
  folders.push_back(folder.wstring());
  return folders;
}

std::wstring locateTextureFile(const ON_wString& path, CRhinoDoc* document) {
  if (CRhinoFileUtilities::FileExists(path.Array())) return path.str();
  ON_wString found;
  if (document != nullptr && RhRdkFindFile(document->RuntimeSerialNumber(), path.Array(), found)) {
    return found.str();
  }
  const std::wstring file = textureFileName(path.str());
  if (file.empty()) return path.str();
  for (const std::wstring& folder : listDocumentSubfolders(document)) {
    try {
      fs::path candidate = fs::path(folder) / file;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate.wstring();
    } catch (const std::exception&) {
      // Unconvertible names are skipped like missing files.
    }
  }
  return path.str();
}
