// What an export may touch and what its archive may hold, as a user meets it in the host: folders
// of the user's that look like the work folder stay as they are, a picture never replaces another
// of the same name, a picture cut short by a full disk is left out whole, a file that shrinks while
// it is packed fails the export, and only image files go into the archive as textures. Also the
// export without a display, and a terminal kept free of the toolkit's reports.
//
// Faults of the file system are staged by a preloaded helper (support/fileFaults.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archiveCheck.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct HostRun {
  int exitCode = -1;
  std::string out;  // the command line
  std::string err;  // the terminal's error stream
};

struct Launch {
  std::vector<std::string> hostArguments;
  std::map<std::string, std::optional<std::string>> env;
};

// The variables that load the fault helper; a sanitizer runtime would otherwise refuse to start
// behind it.
Launch withFaults(std::map<std::string, std::optional<std::string>> faults) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  faults["LD_PRELOAD"] = NIMB_FILE_FAULTS;
  faults["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return {{}, faults};
}

// Exports the document (written to work/doc.json) into `target` with the options line, the answer
// script answering the dialogs.
HostRun exportTo(const json& document, const fs::path& target, const nimbtest::TempDir& work, const Launch& launch = {},
                 const std::string& options = "ExportOptions all flat export") {
  nimbtest::writeFile(work / "doc.json", document.dump());
  nimbtest::writeFile(work / "answers", options + "\nFileDialog " + target.string() + "\nOK\n");
  const fs::path err = work / "stderr";
  std::vector<std::string> argv{"/bin/sh",
                                "-c",
                                "exec \"$@\" 2>\"$0\"",
                                err.string(),
                                NIMB_TEST_HOST,
                                "--plugin",
                                NIMB_TEST_MODULE,
                                "--doc",
                                (work / "doc.json").string(),
                                "--answers",
                                (work / "answers").string(),
                                "--log-dir",
                                (work / "logs").string()};
  argv.insert(argv.end(), launch.hostArguments.begin(), launch.hostArguments.end());
  argv.push_back("NimbLiveSyncExport");
  auto env = launch.env;
  env["NIMB_STATLIB_RECORD"] = (work / "statlib.jsonl").string();
  nimbtest::ProcessResult result = nimbtest::runProcess(argv, env);
  return {result.exitCode, result.out, nimbtest::readFile(err)};
}

std::string pngFile(const std::string& payload) { return std::string("\x89PNG\r\n\x1a\n", 8) + payload; }

// Unit boxes in a row, each with a material of its own whose diffuse texture is the given path.
json texturedBoxes(const std::vector<std::string>& textures) {
  json document = {{"units", "meters"}, {"materials", json::array()}, {"objects", json::array()}};
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const std::string name = "M" + std::to_string(i);
    char id[64];
    std::snprintf(id, sizeof id, "6B1A2B3C-%04zX-4000-8000-%012zX", i + 1, i + 1);
    document["materials"].push_back(
        {{"name", name}, {"id", id}, {"textures", {{{"usage", "diffuse"}, {"file", textures[i]}}}}});
    const double x = 2.0 * static_cast<double>(i);
    document["objects"].push_back({{"name", "box " + std::to_string(i)},
                                   {"materialSource", "object"},
                                   {"material", name},
                                   {"mesh", {{"box", {{"min", {x, 0, 0}}, {"max", {x + 1, 1, 1}}}}}}});
  }
  return document;
}

const std::string kLeftOut =
    "Nimb ZariRida: These texture files are missing, unreadable or not images and were left out of the Ruzev "
    "archive:";

// The paths listed under the "left out" notice, each a command-line line of its own with the
// plug-in's prefix and indented under the notice; the list ends at the first line of another form.
std::set<std::string> leftOut(const std::string& out) {
  const std::string item = "Nimb ZariRida:   ";
  std::set<std::string> paths;
  const auto at = out.find(kLeftOut);
  if (at == std::string::npos) return paths;
  for (const std::string& line : nimbtest::splitLines(out.substr(at + kLeftOut.size() + 1))) {
    if (line.rfind(item, 0) != 0) break;
    paths.insert(line.substr(item.size()));
  }
  return paths;
}

// The archive's "textures" folder: file name to content.
std::map<std::string, std::string> archivedTextures(const fs::path& archive, const fs::path& into) {
  std::map<std::string, std::string> files;
  if (nimbtest::unzipExtract(archive, into) != 0) return {{"<unzip failed>", ""}};
  if (!fs::exists(into / "textures")) return files;
  for (const auto& entry : fs::directory_iterator(into / "textures")) {
    files[entry.path().filename().string()] = nimbtest::readFile(entry.path());
  }
  return files;
}

bool succeeded(const HostRun& run) {
  return run.exitCode == 0 && run.out.find("Box: Nimb ZariRida: Export succeed!") != std::string::npos;
}

// Everything a failed run left to go by: its exit code, command line and error stream.
std::string told(const HostRun& run) {
  return "exit code " + std::to_string(run.exitCode) + "\n" + run.out + "\n" + run.err;
}

TEST(ExportWorkFolder, FoldersOfTheUserNamedLikeItStayAsTheyAre) {
  // The work folder is named after the target and the time the export starts: folders of the user's
  // bearing that name for every second of the next minute, each holding a file.
  nimbtest::TempDir work;
  const fs::path out = work / "out";
  fs::create_directories(out);
  std::set<std::string> mine;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + 60; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    const std::string name = std::string("house") + stamp;
    fs::create_directory(out / name);
    nimbtest::writeFile(out / name / "mine.txt", name);
    mine.insert(name);
  }
  nimbtest::writeFile(work / "wood.png", pngFile("wood"));
  const HostRun run = exportTo(texturedBoxes({(work / "wood.png").string()}), out / "house.ruzev", work);
  ASSERT_TRUE(succeeded(run)) << told(run);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) left.insert(entry.path().filename().string());
  std::set<std::string> expected = mine;
  expected.insert("house.ruzev");
  EXPECT_EQ(left, expected) << "the user's folders stay, the work folder goes";
  for (const std::string& name : mine) EXPECT_EQ(nimbtest::readFile(out / name / "mine.txt"), name) << name;
  ASSERT_EQ(nimbtest::unzipExtract(out / "house.ruzev", work / "x"), 0);
  const auto archived = nimbtest::readTree(work / "x");
  for (const auto& [name, content] : archived) EXPECT_EQ(name.find("mine.txt"), std::string::npos) << name;
  EXPECT_EQ(archived.count("textures/wood.png"), 1u);
}

TEST(ExportTextures, APictureOfTheSameNameDoesNotReplaceTheFirst) {
  // Two materials of one unit whose pictures share a name in different folders.
  nimbtest::TempDir work;
  fs::create_directories(work / "a");
  fs::create_directories(work / "b");
  nimbtest::writeFile(work / "a" / "wood.png", pngFile("the first wood"));
  nimbtest::writeFile(work / "b" / "wood.png", pngFile("the second wood"));
  const HostRun run = exportTo(texturedBoxes({(work / "a" / "wood.png").string(), (work / "b" / "wood.png").string()}),
                               work / "out.ruzev", work);
  ASSERT_TRUE(succeeded(run)) << told(run);
  EXPECT_EQ(archivedTextures(work / "out.ruzev", work / "x"),
            (std::map<std::string, std::string>{{"wood.png", pngFile("the first wood")}}));
}

TEST(ExportTextures, APictureCutShortByAFullDiskIsLeftOutWhole) {
  // The disk fills up half way through the copy of a 16 KiB picture: the archive goes without it,
  // not with its first half, and the user is told it was left out.
  nimbtest::TempDir work;
  const fs::path big = work / "big.png", small = work / "small.png";
  nimbtest::writeFile(big, pngFile(std::string(16384 - 8, 'b')));
  nimbtest::writeFile(small, pngFile("small"));
  const HostRun run =
      exportTo(texturedBoxes({big.string(), small.string()}), work / "out.ruzev", work,
               withFaults({{"NIMB_TEST_FULL_DISK", "/textures/big.png"}, {"NIMB_TEST_FULL_DISK_AFTER", "8192"}}));
  ASSERT_TRUE(succeeded(run)) << told(run);
  EXPECT_EQ(leftOut(run.out), std::set<std::string>{big.string()}) << run.out;
  auto textures = archivedTextures(work / "out.ruzev", work / "x");
  EXPECT_EQ(textures.count("big.png"), 0u) << "with " << textures["big.png"].size() << " bytes";
  EXPECT_EQ(textures["small.png"], pngFile("small"));
}

TEST(ExportArchive, AFileThatShrinksWhileItIsPackedFailsTheExport) {
  // The work folder's copy of a 4 MiB picture is cut to 1 MiB after it was measured for packing:
  // an archive with that entry cut or padded would be a wrong model. The export fails, and the
  // archive of yesterday stays.
  nimbtest::TempDir work;
  const fs::path big = work / "big.png", out = work / "out";
  std::string payload(4 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
  nimbtest::writeFile(big, pngFile(payload));
  fs::create_directories(out);
  nimbtest::writeFile(out / "house.ruzev", "the archive of yesterday");
  const HostRun run =
      exportTo(texturedBoxes({big.string()}), out / "house.ruzev", work,
               withFaults({{"NIMB_TEST_SHRINK", "/textures/big.png"}, {"NIMB_TEST_SHRINK_TO", "1048576"}}));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Box: Nimb ZariRida: Export failed, the file was not written."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Export succeed!"), std::string::npos) << run.out;
  EXPECT_EQ(nimbtest::readFile(out / "house.ruzev"), "the archive of yesterday");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "no work folder, no temporary";
}

// A document from elsewhere may name any file as a texture: only files whose content is an image
// of a format the renderer reads go into the archive, whatever their names say; the others are
// listed as left out.
struct TextureFile {
  const char* name;
  std::string content;
  bool packed;
};

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text += static_cast<char>(v);
  return text;
}

const TextureFile kTextureFiles[] = {
    {"photo.png", pngFile("pixels"), true},
    {"photo.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}) + "JFIF", true},
    {"tile.bmp", "BM" + bytes({0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0}), true},
    {"tile.tga", bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 8}) + std::string(64, '\x7F'), true},
    {"scan.tif", bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), true},
    {"scan-mm.tiff", bytes({'M', 'M', 0, 42, 0, 0, 0, 8}), true},
    {"tile.gif", "GIF89a" + bytes({1, 0, 1, 0}), true},
    {"tile.webp", "RIFF" + bytes({26, 0, 0, 0}) + "WEBPVP8 ", true},
    {"sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", true},
    {"sky.exr", bytes({0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}), true},
    {"tile.dds", "DDS " + bytes({124, 0, 0, 0}), true},
    {"passwd", "root:x:0:0:root:/root:/bin/bash\n", false},
    {"notes.png", "not a picture, whatever its name says", false},
    {"empty.png", "", false},
    {"letter.bmp", "BMW owners' club letter", false},
    {"script.tga", "#!/bin/sh\necho hello\n", false},
};

TEST(ExportTextures, OnlyImageFilesArePackedAndTheRestIsListed) {
  nimbtest::TempDir work;
  fs::create_directories(work / "pictures");
  fs::create_directories(work / "private");
  std::vector<std::string> named;
  std::map<std::string, std::string> packed;
  // The document's folder resolves the names it holds: ".." is that folder's parent, no file at all.
  std::set<std::string> listed{(work.path() / "..").lexically_normal().string()};
  for (const TextureFile& file : kTextureFiles) {
    // The private file is named the way a document written elsewhere would reach it.
    const bool elsewhere = std::string(file.name) == "passwd";
    nimbtest::writeFile((elsewhere ? work / "private" : work / "pictures") / file.name, file.content);
    named.push_back((elsewhere ? work / "pictures" / ".." / "private" : work / "pictures").string() + "/" + file.name);
    if (file.packed) {
      packed[file.name] = file.content;
    } else {
      listed.insert(fs::path(named.back()).lexically_normal().string());
    }
  }
  named.push_back("..");
  const HostRun run = exportTo(texturedBoxes(named), work / "out.ruzev", work);
  ASSERT_TRUE(succeeded(run)) << told(run);
  EXPECT_EQ(archivedTextures(work / "out.ruzev", work / "x"), packed);
  EXPECT_EQ(leftOut(run.out), listed) << run.out;
}

// Without a display the options window cannot open: the user is told why nothing happened, on the
// command line (in English, whatever the system's language), and the command still reports success
// to the host, which would otherwise end with exit code 3.
struct NoDisplayCase {
  const char* name;
  std::vector<std::string> hostArguments;
};
void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }

const NoDisplayCase kNoDisplayCases[] = {
    {"English", {}},
    {"Chinese", {"--lang", "0x0804"}},
};

class ExportWithoutDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(ExportWithoutDisplay, TheUserIsToldWhyNothingWasExported) {
  nimbtest::TempDir work;
  Launch launch{GetParam().hostArguments, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
  const HostRun run = exportTo(texturedBoxes({}), work / "out.ruzev", work, launch);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Command: NimbLiveSyncExport\nNimb ZariRida: Nothing was exported: the export options window "
                         "could not be opened (it needs a display).\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(work / "out.ruzev"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ExportWithoutDisplay, testing::ValuesIn(kNoDisplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportTerminal, TheDialogsLeaveNoToolkitReports) {
  // The options dialog and the file dialog open and close as the answer script drives them; the
  // settings backend is the host's own choice.
  nimbtest::TempDir work;
  nimbtest::writeFile(work / "wood.png", pngFile("wood"));
  Launch launch{{}, {{"GSETTINGS_BACKEND", std::nullopt}}};
  const HostRun run = exportTo(texturedBoxes({(work / "wood.png").string()}), work / "out.ruzev", work, launch,
                               "ExportOptions all keep 2 export");
  ASSERT_TRUE(succeeded(run)) << told(run);
  EXPECT_EQ(run.err.find("-WARNING **"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("-CRITICAL **"), std::string::npos) << run.err;
}

}  // namespace
