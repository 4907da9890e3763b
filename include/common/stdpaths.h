// Paths of the plug-in and path helpers.
#pragma once

#include <filesystem>
#include <string>

// The folder of the plug-in module. Only after the plug-in has been loaded (OnLoadPlugIn).
std::wstring plugInFolderPath();
// That folder's parent's parent (the renderer's install path is written there).
std::wstring plugInRootFolderPath();

// Appends the file name (narrow text in the system ANSI code page) to the folder; a separator
// is inserted only when needed, and an absolute file name replaces the folder.
std::wstring joinPath(std::wstring directory, std::string fileName);

namespace stdpaths {
// True when the folder exists or was created with its missing parents. False, with a warning
// in the log, when it cannot be created or something other than a folder is in the way.
// Never throws; any thread.
bool makeDirExists(const std::filesystem::path& path);
}  // namespace stdpaths
