// The texture pictures an export copies into the archive: only regular files, each by its own name,
// and a picture that vanishes before it is copied is left out and named to the user.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "archiveCheck.h"
#include "exportRun.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using nimbtest::exportDocumentFile;
using nimbtest::exportEvent;
using nimbtest::HostLaunch;
using nimbtest::HostRun;

// A document of unit boxes in a row, each with a material of its own whose diffuse texture is the
// given file.
json texturedBoxes(const std::vector<std::pair<std::string, std::string>>& materials) {
  json document = {{"units", "meters"},
                   {"materials", json::array()},
                   {"objects", json::array()},
                   {"view", {{"location", {-5, -5, 5}}, {"target", {2, 0, 0}}, {"width", 640}, {"height", 480}}}};
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const auto& [name, file] = materials[i];
    document["materials"].push_back({{"name", name},
                                     {"id", fmt::format("6B1A2B3C-{:04X}-4000-8000-{:012X}", i + 1, i + 1)},
                                     {"textures", {{{"usage", "diffuse"}, {"file", file}}}}});
    const double x = 2.0 * static_cast<double>(i);
    document["objects"].push_back({{"name", fmt::format("box {}", i)},
                                   {"materialSource", "object"},
                                   {"material", name},
                                   {"mesh", {{"box", {{"min", {x, 0, 0}}, {"max", {x + 1, 1, 1}}}}}}});
  }
  return document;
}

// The file names in an extracted archive's "textures" folder.
std::set<std::string> textureCopies(const fs::path& extracted) {
  std::set<std::string> copies;
  for (const auto& t : fs::directory_iterator(extracted / "textures")) copies.insert(t.path().filename().string());
  return copies;
}

// A texture deleted by someone else after the export found it and before it was copied: the
// archive is written without it, and the user is told which picture is missing: on the command
// line in English, in the box in the user's language. The preloaded helper deletes the file as the
// host opens it.
struct VanishingTextureCase {
  const char* name;
  std::vector<std::string> extra;  // host arguments
  const char* box;
};

void PrintTo(const VanishingTextureCase& c, std::ostream* out) { *out << c.name; }

const VanishingTextureCase kVanishingTextureCases[] = {
    {"English", {}, "Export succeed!"},
    {"Chinese", {"--lang", "0x0804"}, "导出成功\xEF\xBC\x81"},
};

const std::string kLeftOutNotice =
    "Nimb ZariRida: These texture files are missing, unreadable or not images and were left out of the Ruzev "
    "archive:";

// The notice as the command line shows it: its heading, then each picture left out on a line of its
// own, every line with the plug-in's prefix.
std::string leftOutLines(const std::vector<std::string>& paths) {
  std::string lines = kLeftOutNotice + "\n";
  for (const std::string& path : paths) lines += "Nimb ZariRida:   " + path + "\n";
  return lines;
}

class ExportVanishingTextureTest : public testing::TestWithParam<VanishingTextureCase> {};

TEST_P(ExportVanishingTextureTest, TheArchiveGoesWithoutItAndTheUserIsTold) {
  nimbtest::TempDir work;
  fs::create_directories(work / "pictures");
  const fs::path kept = work / "pictures" / "kept.png", vanishing = work / "pictures" / "vanishing.png";
  nimbtest::writeFile(kept, "\x89PNG\r\n\x1a\nkept bytes");
  nimbtest::writeFile(vanishing, "\x89PNG\r\n\x1a\nvanishing bytes");
  const json document = texturedBoxes({{"Kept", kept.string()}, {"Vanishing", vanishing.string()}});
  HostLaunch launch;
  // A sanitizer runtime would otherwise refuse to start behind the preloaded helper.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.env = {{"LD_PRELOAD", NIMB_VANISH_ON_OPEN},
                {"NIMB_TEST_VANISH", vanishing.string()},
                {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  HostRun run = exportDocumentFile(document, "ExportOptions all flat export", work, GetParam().extra, launch);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_FALSE(fs::exists(vanishing)) << "the helper did not delete the texture";
  // One notice naming the missing picture, then the success box.
  const std::string notice = leftOutLines({vanishing.string()});
  const auto at = run.result.out.find(notice);
  ASSERT_NE(at, std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.out.find(kLeftOutNotice, at + 1), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find(std::string("Box: Nimb ZariRida: ") + GetParam().box, at), std::string::npos)
      << run.result.out;
  EXPECT_EQ(exportEvent(run.statlib)["result"], "success");
  ASSERT_EQ(nimbtest::unzipExtract(work / "out.ruzev", work / "x"), 0);
  EXPECT_EQ(textureCopies(work / "x"), std::set<std::string>{"kept.png"});
  EXPECT_EQ(nimbtest::readFile(work / "x" / "textures" / "kept.png"), "\x89PNG\r\n\x1a\nkept bytes");
  EXPECT_EQ(nimbtest::readFile(work / "doc.json"), document.dump());
}

INSTANTIATE_TEST_SUITE_P(Languages, ExportVanishingTextureTest, testing::ValuesIn(kVanishingTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportTextures, OnlyRegularFilesAreCopied) {
  // Textures naming a device and a folder are left out; the regular file is copied by its name.
  nimbtest::TempDir work;
  fs::create_directories(work / "pictures");
  nimbtest::writeFile(work / "pictures" / "real.png", "\x89PNG\r\n\x1a\npng bytes");
  const json document = texturedBoxes({{"Device", "/dev/zero"},
                                       {"Folder", (work / "pictures").string()},
                                       {"Real", (work / "pictures" / "real.png").string()}});
  HostRun run = exportDocumentFile(document, "ExportOptions all flat export", work);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  ASSERT_EQ(nimbtest::unzipExtract(work / "out.ruzev", work / "x"), 0);
  EXPECT_EQ(textureCopies(work / "x"), std::set<std::string>{"real.png"});
  EXPECT_EQ(nimbtest::readFile(work / "x" / "textures" / "real.png"), "\x89PNG\r\n\x1a\npng bytes");
  // The two left out are named, each once.
  EXPECT_NE(run.result.out.find(leftOutLines({"/dev/zero", (work / "pictures").string()})), std::string::npos)
      << run.result.out;
}

}  // namespace
