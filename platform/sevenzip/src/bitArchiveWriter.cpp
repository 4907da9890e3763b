#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bit7z/bit7z.hpp"

namespace fs = std::filesystem;

namespace bit7z {

struct BitArchiveWriter::Entry {
  std::string name;  // in-archive name, '/'-separated; folders end in '/'
  fs::path source;   // empty for folders
  bool folder = false;
  tm_zip time{};
};

namespace {

constexpr int kLevel = 6;
constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint64_t kZip64Limit = 0xFFFFFFFFu;

tm_zip zipTime(const fs::path& path) {
  tm_zip result{0, 0, 0, 1, 0, 1980};
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return result;
  std::time_t t = info.st_mtime;
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_year + 1900 < 1980) return result;
  result.tm_sec = static_cast<uInt>(local.tm_sec);
  result.tm_min = static_cast<uInt>(local.tm_min);
  result.tm_hour = static_cast<uInt>(local.tm_hour);
  result.tm_mday = static_cast<uInt>(local.tm_mday);
  result.tm_mon = static_cast<uInt>(local.tm_mon);
  result.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return result;
}

// A plain relative name: no absolute path, no empty, "." or ".." part, '/' separators only.
bool plainName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string folderName(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// One deflated entry, ready to be written.
struct Packed {
  bool ready = false;
  std::exception_ptr error;
  std::vector<unsigned char> data;
  std::uint64_t size = 0;
  uLong crc = 0;
};

// The archive file is created exclusively: an existing file (or a link in its place) is never
// written through or overwritten.
voidpf ZCALLBACK openExclusive(voidpf, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
  return std::fopen(static_cast<const char*>(filename), "wbx");
}

class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : path_(path) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = &openExclusive;
    handle_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (handle_ == nullptr) throw BitException("Cannot create the archive " + path);
  }
  ~ArchiveFile() {
    if (handle_ != nullptr) {
      zipClose(handle_, nullptr);
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  void write(const BitArchiveWriter::Entry& entry, const Packed& packed) {
    zip_fileinfo info{};
    info.tmz_date = entry.time;
    // Unix mode in the high half (the archive says it was made on Unix), DOS attributes below.
    info.external_fa = entry.folder ? ((040755u << 16) | 0x10u) : (0100644u << 16);
    bool utf8 = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) != 0; });
    bool stored = entry.folder || packed.size == 0;
    int zip64 = (packed.size >= kZip64Limit || packed.data.size() >= kZip64Limit) ? 1 : 0;
    int result = zipOpenNewFileInZip4_64(handle_, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         stored ? 0 : Z_DEFLATED, stored ? 0 : kLevel, 1, -MAX_WBITS, 8,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 45u, utf8 ? 0x800u : 0u, zip64);
    if (result != ZIP_OK) throw BitException("Cannot write the entry " + entry.name);
    for (std::size_t done = 0; done < packed.data.size();) {
      unsigned part = static_cast<unsigned>(std::min<std::size_t>(packed.data.size() - done, 1u << 30));
      if (zipWriteInFileInZip(handle_, packed.data.data() + done, part) != ZIP_OK)
        throw BitException("Cannot write the entry " + entry.name);
      done += part;
    }
    if (zipCloseFileInZipRaw64(handle_, packed.size, packed.crc) != ZIP_OK)
      throw BitException("Cannot write the entry " + entry.name);
  }
  void finish() {
    int result = zipClose(handle_, nullptr);
    handle_ = nullptr;
    if (result != ZIP_OK) {
      std::error_code ec;
      fs::remove(path_, ec);
      throw BitException("Cannot write the archive " + path_);
    }
  }

 private:
  std::string path_;
  zipFile handle_ = nullptr;
};

}  // namespace

BitArchiveWriter::BitArchiveWriter(const Bit7zLibrary& library, const BitInOutFormat& format) : threads_(0) {
  library.requireFormat(format.value());
  if (format.value() != BitFormat::Zip.value()) throw BitException("Unsupported archive format");
  setThreadsCount(0);
}

BitArchiveWriter::~BitArchiveWriter() = default;

void BitArchiveWriter::setThreadsCount(std::uint32_t threadsCount) {
  threads_ = threadsCount != 0 ? threadsCount : std::max(1u, std::thread::hardware_concurrency());
}

void BitArchiveWriter::addFile(const tstring& inFile, const tstring& name) {
  fs::path path(inFile);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) throw BitException("Not a regular file: " + inFile);
  Entry entry;
  entry.name = name.empty() ? path.filename().string() : name;
  if (!plainName(entry.name)) throw BitException("Invalid name in the archive: " + entry.name);
  entry.source = path;
  entry.time = zipTime(path);
  entries_.push_back(std::move(entry));
}

void BitArchiveWriter::addDirectory(const tstring& inDir) {
  std::string root = folderName(inDir);
  if (!plainName(root)) throw BitException("Invalid name in the archive: " + root);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(inDir, ec))) throw BitException("Not a folder: " + inDir);
  std::vector<Entry> found;
  // Depth first, children in name order, each folder's entry before its contents (as readers
  // that create folders on the way expect).
  auto walk = [&](auto&& self, const fs::path& folder, const std::string& prefix) -> void {
    Entry entry;
    entry.name = prefix + "/";
    entry.folder = true;
    entry.time = zipTime(folder);
    found.push_back(std::move(entry));
    std::vector<fs::directory_entry> children;
    for (const auto& child : fs::directory_iterator(folder)) children.push_back(child);
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
      auto status = child.symlink_status();
      std::string name = prefix + "/" + child.path().filename().string();
      if (fs::is_directory(status)) {
        self(self, child.path(), name);
      } else if (fs::is_regular_file(status)) {
        Entry file;
        file.name = name;
        file.source = child.path();
        file.time = zipTime(child.path());
        found.push_back(std::move(file));
      }
    }
  };
  try {
    walk(walk, fs::path(inDir), root);
  } catch (const fs::filesystem_error& error) {
    throw BitException(error.what());
  }
  for (auto& entry : found) entries_.push_back(std::move(entry));
}

void BitArchiveWriter::compressTo(const tstring& outFile) {
  const std::size_t count = entries_.size();
  std::uint64_t total = 0;
  for (const auto& entry : entries_) {
    std::error_code ec;
    if (!entry.folder) total += fs::file_size(entry.source, ec);
  }
  if (totalCallback_) totalCallback_(total);

  ArchiveFile archive(outFile);

  std::vector<Packed> packed(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // next entry a deflating thread takes
  std::size_t written = 0;  // entries written to the archive
  std::atomic<bool> stop = false;  // also read by deflating threads between chunks
  // Entries deflated ahead of the writing are held in memory: a few per thread at most.
  const std::size_t window = std::size_t{threads_} * 2;

  std::mutex progressMutex;
  std::uint64_t processed = 0;
  std::atomic<bool> aborted = false;
  auto advance = [&](std::uint64_t bytes) {
    std::lock_guard lock(progressMutex);
    processed += bytes;
    if (progressCallback_ && !progressCallback_(processed)) aborted = true;
  };

  auto deflateEntry = [&](const Entry& entry, Packed& out) {
    if (entry.folder) return;
    std::ifstream in(entry.source, std::ios::binary);
    if (!in) throw BitException("Cannot open " + entry.source.string());
    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw BitException("Cannot start the compression");
    struct End {
      z_stream* s;
      ~End() { deflateEnd(s); }
    } end{&stream};
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    uLong crc = crc32(0, nullptr, 0);
    bool last = false;
    while (!last) {
      if (aborted || stop) throw BitException("Operation aborted");
      in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
      std::size_t got = static_cast<std::size_t>(in.gcount());
      if (in.bad()) throw BitException("Cannot read " + entry.source.string());
      last = in.eof();
      crc = crc32(crc, input.data(), static_cast<uInt>(got));
      out.size += got;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(got);
      do {
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        out.data.insert(out.data.end(), output.data(), output.data() + (output.size() - stream.avail_out));
      } while (stream.avail_out == 0);
      if (got != 0) advance(got);
    }
    out.crc = crc;
    // An empty file is stored, not deflated: no data at all.
    if (out.size == 0) out.data.clear();
  };

  auto worker = [&] {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < written + window; });
        if (stop || next >= count) return;
        index = next++;
      }
      try {
        deflateEntry(entries_[index], packed[index]);
      } catch (...) {
        std::lock_guard lock(mutex);
        packed[index].error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        packed[index].ready = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  auto stopThreads = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (auto& thread : threads) thread.join();
    threads.clear();
  };
  try {
    std::size_t threadCount = std::min<std::size_t>(threads_, std::max<std::size_t>(count, 1));
    for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back(worker);
    for (std::size_t i = 0; i < count; ++i) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return packed[i].ready; });
      }
      if (packed[i].error) std::rethrow_exception(packed[i].error);
      if (aborted) throw BitException("Operation aborted");
      archive.write(entries_[i], packed[i]);
      {
        std::lock_guard lock(mutex);
        packed[i] = Packed{};
        packed[i].ready = true;
        written = i + 1;
      }
      changed.notify_all();
    }
    stopThreads();
    archive.finish();
  } catch (const BitException&) {
    stopThreads();
    throw;  // the archive's destructor removes the unfinished file
  } catch (const std::exception& error) {
    stopThreads();
    throw BitException(error.what());
  }
}

}  // namespace bit7z
