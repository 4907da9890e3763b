// Paths of the plug-in and path helpers.
#pragma once

#include <filesystem>
#include <string>

// The folder of the plug-in module. Only after the plug-in has been loaded (OnLoadPlugIn); empty
// before. Any thread once the load has set it.
std::wstring plugInFolderPath();
// Sets that folder. The plug-in object calls it when it is stored at load, so that every layer
// can ask for the folder without reaching up to the plug-in. User-interface thread, before any
// reader runs.
void setPlugInFolderPath(std::wstring folder);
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
