// Checks of ZIP archives with readers independent of the writer: Info-ZIP's unzip (integrity
// test and extraction) and 7-Zip's 7z (integrity test, when installed), and a folder-tree reader
// to compare an extracted archive with its source. Header-only.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testSupport.h"

namespace nimbtest {

inline const char* kUnzip = "/usr/bin/unzip";
inline const char* kSevenZip = "/usr/bin/7z";

inline bool haveSevenZip() { return std::filesystem::exists(kSevenZip); }

// Readers print non-ASCII names in the locale's code set: run them in UTF-8.
inline std::map<std::string, std::optional<std::string>> utf8Locale() {
  return {{"LC_ALL", std::string("C.UTF-8")}, {"LANG", std::string("C.UTF-8")}};
}

// Exit code of `unzip -tq` (0: every entry's data and CRC are sound).
inline int unzipTest(const std::filesystem::path& archive) {
  return runProcess({kUnzip, "-tq", archive.string()}, utf8Locale()).exitCode;
}

// Exit code of `7z t` (0: the archive tests clean).
inline int sevenZipTest(const std::filesystem::path& archive) {
  return runProcess({kSevenZip, "t", "-bd", archive.string()}, utf8Locale()).exitCode;
}

inline int unzipExtract(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  return runProcess({kUnzip, "-q", "-o", archive.string(), "-d", folder.string()}, utf8Locale()).exitCode;
}

// Every file and folder under root by its '/'-separated relative name: a file maps to its
// content, a folder to "<folder>".
inline std::map<std::string, std::string> readTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    tree[name] = entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
  }
  return tree;
}

}  // namespace nimbtest
