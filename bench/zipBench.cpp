// The export's ZIP step against the tool users would pick instead: the archive library's engine
// and `7z a -tzip -mmt=8` at the engine's level (6), on a generated folder shaped like an export
// (about 310 MB in about 2,080 files: 73% float mesh files, 26% PNG/JPEG-like data that does
// not compress, 1% JSON/XML; a few large files among many small ones), and on 20,000 tiny files
// (where the cost per entry is what counts).
//
// Every packing runs in a child process, so each figure comes with that process's peak memory
// as the system counted it. The two sides run in turn, iteration by iteration (each first every
// other time), and the ratios are taken pair by pair (medians reported), so a machine whose
// speed drifts moves both alike. The folders are made in a temporary folder when a benchmark
// first needs them and removed at the end.
//
// Counters: engine_s / other_s (medians), time_ratio (engine time / other time: below 1 is
// faster; median, with the smallest and largest of the pairs), size_ratio (engine archive /
// other archive), peak_MiB of each side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchModel.h"
#include "bit7z/bit7z.hpp"

namespace fs = std::filesystem;

namespace {

using benchmodel::median;

const char* kSevenZip = "/usr/bin/7z";
constexpr int kRuns = 5;

// The temporary folder: "work" (the export), "tiny" (20,000 tiny files) and the archives; empty
// until made.
fs::path gRoot;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A mesh file as the exporter writes one: vertex positions of a curved surface, normals and
// texture coordinates as 32-bit floats, then triangle indices.
std::vector<unsigned char> meshBytes(std::size_t size, Random& random) {
  std::vector<float> values;
  values.reserve(size / sizeof(float));
  const double phase = random.unit() * 6.28;
  const std::size_t vertices = size / sizeof(float) / 10;
  const std::size_t side = std::max<std::size_t>(2, static_cast<std::size_t>(std::sqrt(static_cast<double>(vertices))));
  for (std::size_t i = 0; i < vertices; ++i) {
    const double u = static_cast<double>(i % side) / static_cast<double>(side);
    const double v = static_cast<double>(i / side) / static_cast<double>(side);
    const double h = std::sin(u * 9 + phase) * std::cos(v * 7) * 0.3 + random.unit() * 1e-4;
    values.insert(values.end(), {static_cast<float>(u * 1000), static_cast<float>(v * 1000), static_cast<float>(h * 1000)});
    values.insert(values.end(), {static_cast<float>(-h), static_cast<float>(0.2 * h), 1.0f});
    values.insert(values.end(), {static_cast<float>(u), static_cast<float>(v)});
  }
  std::vector<unsigned char> bytes(size);
  std::size_t floatBytes = std::min(size, values.size() * sizeof(float));
  std::memcpy(bytes.data(), values.data(), floatBytes);
  // Triangle indices of the grid.
  for (std::size_t at = floatBytes, k = 0; at + 4 <= size; at += 4, ++k) {
    const std::uint32_t quad = static_cast<std::uint32_t>(k / 6);
    static constexpr std::uint32_t corner[6] = {0, 1, 2, 0, 2, 3};
    const std::uint32_t index = quad + corner[k % 6] + (corner[k % 6] >= 2 ? static_cast<std::uint32_t>(side) : 0);
    std::memcpy(bytes.data() + at, &index, 4);
  }
  return bytes;
}

// PNG/JPEG data is already compressed: to deflate it is noise.
std::vector<unsigned char> imageBytes(std::size_t size, Random& random) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t word = random.next();
    std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

std::vector<unsigned char> textBytes(std::size_t size, Random& random, bool xml) {
  std::string text = xml ? "<?xml version=\"1.0\"?>\n<materials>\n" : "{\n  \"objects\": [\n";
  while (text.size() < size) {
    const auto id = random.next();
    text += xml ? "  <material id=\"" + std::to_string(id) + "\" name=\"Wood " + std::to_string(id % 97) +
                      "\" diffuse=\"0.8 0.6 0.4\" roughness=\"0." + std::to_string(id % 10) + "\"/>\n"
                : "    {\"id\": \"" + std::to_string(id) + "\", \"layer\": \"Layer " + std::to_string(id % 100) +
                      "\", \"mesh\": \"meshes/" + std::to_string(id % 1000) + ".nimbMesh\", \"visible\": true},\n";
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

// About 310 MB: three large and 1,400 small mesh files, one large and 400 small textures, 280
// small JSON/XML files.
void makeExport(const fs::path& work) {
  Random random{2024};
  fs::create_directories(work / "meshes");
  fs::create_directories(work / "textures");
  fs::create_directories(work / "scene");
  const std::size_t MB = 1000 * 1000;
  for (int i = 0; i < 3; ++i) writeBytes(work / "meshes" / ("large" + std::to_string(i) + ".nimbMesh"), meshBytes(30 * MB, random));
  for (int i = 0; i < 1400; ++i) {
    const std::size_t size = 20000 + random.next() % 155000;
    writeBytes(work / "meshes" / (std::to_string(i) + ".nimbMesh"), meshBytes(size, random));
  }
  writeBytes(work / "textures" / "sky.jpg", imageBytes(16 * MB, random));
  for (int i = 0; i < 400; ++i) {
    const std::size_t size = 40000 + random.next() % 240000;
    writeBytes(work / "textures" / (std::to_string(i) + (i % 2 ? ".png" : ".jpg")), imageBytes(size, random));
  }
  for (int i = 0; i < 280; ++i) {
    const std::size_t size = 4000 + random.next() % 14000;
    writeBytes(work / "scene" / (std::to_string(i) + (i % 3 ? ".json" : ".xml")), textBytes(size, random, i % 3 == 0));
  }
}

struct Packing {
  double seconds = 0;
  double peakMiB = 0;
  std::uint64_t archiveBytes = 0;
};

// Runs `body` in a child process and measures it from outside: wall time and peak memory.
template <typename Body>
Packing inChild(const fs::path& archive, Body body) {
  std::error_code ec;
  fs::remove(archive, ec);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  Packing result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Packing{};
  result.archiveBytes = fs::file_size(archive, ec);
  return result;
}

// 20,000 files of 50 to 1,000 bytes of JSON in 100 folders: a model of many small parts.
void makeTiny(const fs::path& tiny) {
  Random random{7};
  for (int i = 0; i < 20000; ++i) {
    const fs::path folder = tiny / ("unit" + std::to_string(i % 100));
    if (i < 100) fs::create_directories(folder);
    writeBytes(folder / (std::to_string(i) + ".json"), textBytes(50 + random.next() % 950, random, false));
  }
}

void ensureRoot() {
  if (!gRoot.empty()) return;
  char pattern[] = "/tmp/nimb-zipbench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  gRoot = pattern;
}

// The data is made when a benchmark first needs it, so a filtered run that needs none makes none.
const char* ensureData(const char* folder) {
  ensureRoot();
  if (!fs::exists(gRoot / folder)) {
    if (std::strcmp(folder, "tiny") == 0) {
      makeTiny(gRoot / folder);
    } else {
      makeExport(gRoot / folder);
    }
  }
  return folder;
}

Packing packWithEngine(const char* folder, unsigned threads) {
  const fs::path archive = gRoot / "engine.zip";
  return inChild(archive, [&] {
    try {
      bit7z::Bit7zLibrary library(NIMB_SEVENZIP_MODULE);
      bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
      writer.setThreadsCount(threads);
      writer.addDirectory((gRoot / folder).string());
      writer.compressTo(archive.string());
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "engine: %s\n", error.what());
      return 1;
    }
  });
}

Packing packWithSevenZip(const char* folder) {
  const fs::path archive = gRoot / "7z.zip";
  return inChild(archive, [&] {
    if (::chdir(gRoot.c_str()) != 0) return 1;
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(kSevenZip, "7z", "a", "-tzip", "-mmt=8", "-mx=6", "-bd", archive.c_str(), folder, static_cast<char*>(nullptr));
    return 127;
  });
}

// Reports side A against side B, run in turn and compared pair by pair.
template <typename A, typename B>
void paired(benchmark::State& state, A sideA, B sideB) {
  std::vector<double> timesA, timesB, ratios, sizeRatios, peaksA, peaksB;
  bool bFirst = true;
  for (auto _ : state) {
    // Each side goes first every other time, so neither always finds the other's files cached.
    Packing a, b;
    if (bFirst) {
      b = sideB();
      a = sideA();
    } else {
      a = sideA();
      b = sideB();
    }
    bFirst = !bFirst;
    if (a.archiveBytes == 0 || b.archiveBytes == 0) {
      state.SkipWithError("a packing failed");
      return;
    }
    state.SetIterationTime(a.seconds);
    timesA.push_back(a.seconds);
    timesB.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    sizeRatios.push_back(static_cast<double>(a.archiveBytes) / static_cast<double>(b.archiveBytes));
    peaksA.push_back(a.peakMiB);
    peaksB.push_back(b.peakMiB);
  }
  state.counters["engine_s"] = median(timesA);
  state.counters["other_s"] = median(timesB);
  state.counters["time_ratio"] = median(ratios);
  state.counters["time_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["time_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["size_ratio"] = median(sizeRatios);
  state.counters["engine_peak_MiB"] = *std::max_element(peaksA.begin(), peaksA.end());
  state.counters["other_peak_MiB"] = *std::max_element(peaksB.begin(), peaksB.end());
}

// The engine at 8 threads against 7z at 8 threads, same level.
void engineVsSevenZip(benchmark::State& state, const char* folder) {
  if (!fs::exists(kSevenZip)) {
    state.SkipWithError("7z is not installed");
    return;
  }
  ensureData(folder);
  paired(state, [&] { return packWithEngine(folder, 8); }, [&] { return packWithSevenZip(folder); });
}
BENCHMARK_CAPTURE(engineVsSevenZip, exportShaped, "work")->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engineVsSevenZip, tinyFiles, "tiny")->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The engine at 8 threads against itself at 1 (time_ratio: 8-thread time / 1-thread time).
void engineThreads(benchmark::State& state) {
  const char* folder = ensureData("work");
  paired(state, [&] { return packWithEngine(folder, 8); }, [&] { return packWithEngine(folder, 1); });
}
BENCHMARK(engineThreads)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gRoot.empty()) {
    std::error_code ec;
    fs::remove_all(gRoot, ec);
  }
  return 0;
}
