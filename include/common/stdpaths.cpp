#include "stdpaths.h"

#include <system_error>

#include "nimbLog.h"
#include "textConvert.h"

std::wstring plugInRootFolderPath() {
  return std::filesystem::path(plugInFolderPath()).parent_path().parent_path().wstring();
}

std::wstring joinPath(std::wstring directory, std::string fileName) {
  std::filesystem::path dir(directory);
  dir /= std::filesystem::path(ansiToWide(fileName));
  return dir.wstring();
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
