#include "stdpaths.h"

#include <system_error>
#include <utility>

#include "nimbLog.h"
#include "textConvert.h"

namespace {
std::wstring storedPlugInFolder;
}  // namespace

std::wstring plugInFolderPath() { return storedPlugInFolder; }
void setPlugInFolderPath(std::wstring folder) { storedPlugInFolder = std::move(folder); }

// Paths are built from UTF-8 text: std::filesystem's own wide conversion follows the process
// locale and throws on characters the "C" locale cannot hold.
std::wstring plugInRootFolderPath() {
  std::filesystem::path folder(wideToUtf8(plugInFolderPath()));
  return utf8ToWide(folder.parent_path().parent_path().string());
}

std::wstring joinPath(std::wstring directory, std::string fileName) {
  std::filesystem::path dir(wideToUtf8(directory));
  dir /= std::filesystem::path(wideToUtf8(ansiToWide(fileName)));
  return utf8ToWide(dir.string());
}

namespace stdpaths {

bool makeDirExists(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    if (status.type() == std::filesystem::file_type::directory) return true;
    // A file where the folder should be: callers would write into a folder that is not there.
    NIMB_LOG_WARN("Failed to create directory: {}. {}", path.string(), "exists and is not a directory");
    return false;
  }
  ec.clear();
  std::filesystem::create_directories(path, ec);
  if (!ec) return true;
  NIMB_LOG_WARN("Failed to create directory: {}. {}", path.string(), ec.message());
  return false;
}

}  // namespace stdpaths
