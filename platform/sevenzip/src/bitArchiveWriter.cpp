#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <stop_token>
#include <thread>

#include "bit7z/bit7z.hpp"
#include "deflateSeam.h"

namespace fs = std::filesystem;

namespace bit7z {

struct BitArchiveWriter::Entry {
  std::string name;  // in-archive name, '/'-separated; folders end in '/'
  fs::path source;   // empty for folders
  bool folder = false;
  tm_zip time{};
};

namespace {

using Entry = BitArchiveWriter::Entry;

constexpr int kLevel = 6;
constexpr std::uint64_t kZip64Limit = 0xFFFFFFFFu;
// Files are deflated in pieces of this size, each on whichever thread is free, so that one large
// file keeps every thread busy rather than one. A piece is raw deflate ending as a sync flush
// ends (the last one in the final block), so the pieces of a file joined in order are one valid
// deflate stream, and their CRCs combine into the file's. A piece's matches do not reach back
// into the piece before it; at this size that costs well under 0.1% of the archive.
constexpr std::uint64_t kPieceBytes = 1u << 20;
// How far the deflating threads may run ahead of the writing, in file bytes: the deflated
// pieces waiting for their turn are what holds memory, and this bounds it. Pieces are taken in
// archive order, so a slow piece at the head delays the others by at most this much work.
constexpr std::uint64_t kBytesInFlight = 64u << 20;
// Counted for every piece besides its bytes, so that thousands of tiny files do not all queue
// their buffers at once.
constexpr std::uint64_t kPieceCost = 4096;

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
  // Starts an entry of `size` bytes; its data follows raw (already deflated) in one or more
  // writes, then `close` gives its CRC.
  void open(const BitArchiveWriter::Entry& entry, std::uint64_t size) {
    zip_fileinfo info{};
    info.tmz_date = entry.time;
    // Unix mode in the high half (the archive says it was made on Unix), DOS attributes below.
    info.external_fa = entry.folder ? ((040755u << 16) | 0x10u) : (0100644u << 16);
    bool utf8 = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) != 0; });
    bool stored = entry.folder || size == 0;
    // The deflated size is known only at the end, so Zip64 is chosen from the file's size with
    // room for what deflate may add to data that does not compress.
    int zip64 = size + size / 1024 + (1u << 20) >= kZip64Limit ? 1 : 0;
    int result = zipOpenNewFileInZip4_64(handle_, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         stored ? 0 : Z_DEFLATED, stored ? 0 : kLevel, 1, -MAX_WBITS, 8,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 45u, utf8 ? 0x800u : 0u, zip64);
    if (result != ZIP_OK) throw BitException("Cannot write the entry " + entry.name);
  }
  void write(const BitArchiveWriter::Entry& entry, const unsigned char* data, std::size_t size) {
    if (size != 0 && zipWriteInFileInZip(handle_, data, static_cast<unsigned>(size)) != ZIP_OK)
      throw BitException("Cannot write the entry " + entry.name);
  }
  void close(const BitArchiveWriter::Entry& entry, std::uint64_t size, uLong crc) {
    if (zipCloseFileInZipRaw64(handle_, size, crc) != ZIP_OK) throw BitException("Cannot write the entry " + entry.name);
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


// A piece of an entry's data: all of a small file, a slice of a large one, or nothing (folders,
// empty files).
struct Piece {
  std::size_t entry = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool first = true;  // opens the entry
  bool last = true;   // closes the entry
};

// A piece deflated and waiting to be written.
struct Deflated {
  bool ready = false;
  std::exception_ptr error;
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
  uLong crc = 0;
};

std::vector<Piece> planPieces(const std::vector<Entry>& entries, const std::vector<std::uint64_t>& sizes) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t size = sizes[i];
    std::uint64_t offset = 0;
    do {
      Piece piece;
      piece.entry = i;
      piece.offset = offset;
      piece.length = std::min(kPieceBytes, size - offset);
      piece.first = offset == 0;
      offset += piece.length;
      piece.last = offset == size;
      pieces.push_back(piece);
    } while (offset < size);
  }
  return pieces;
}

// Reads exactly `length` bytes at `offset`; a file that has shrunk since it was measured is a
// read error. With `length` 0 it only checks that the file can still be opened.
void readRange(const fs::path& path, std::uint64_t offset, unsigned char* into, std::size_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw BitException("Cannot open " + path.string());
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  while (length > 0) {
    const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw BitException("Cannot read " + path.string());
    into += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
}

// One deflating thread's compressor, kept for all the pieces the thread deflates. libdeflate: on
// export data about two and a half times zlib's speed at the same level, and a smaller archive.
class Deflater {
 public:
  Deflater() : compressor_(libdeflate_alloc_compressor(kLevel)) {}
  ~Deflater() { libdeflate_free_compressor(compressor_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  Deflated deflatePiece(const Entry& entry, const Piece& piece) {
    Deflated out;
    if (entry.folder) return out;
    const std::size_t length = static_cast<std::size_t>(piece.length);
    input_.resize(length);
    readRange(entry.source, piece.offset, input_.data(), length);
    out.crc = libdeflate_crc32(0, input_.data(), length);
    if (length == 0) return out;  // an empty file is stored: no data at all
    if (compressor_ == nullptr) throw BitException("Cannot start the compression");
    // libdeflate writes whole streams only: a piece with more of its file after it is then
    // rewritten to end as a sync flush ends, which needs a few bytes more.
    const std::size_t room = libdeflate_deflate_compress_bound(compressor_, length) + detail::kSyncFlushRoom;
    out.data.reset(new unsigned char[room]);
    out.size = libdeflate_deflate_compress(compressor_, input_.data(), length, out.data.get(), room);
    if (out.size == 0) throw BitException("Cannot compress " + entry.source.string());
    if (!piece.last) {
      try {
        out.size = detail::endWithSyncFlush(out.data.get(), out.size);
      } catch (const std::runtime_error&) {
        throw BitException("Cannot compress " + entry.source.string());
      }
    }
    return out;
  }

 private:
  libdeflate_compressor* compressor_;
  std::vector<unsigned char> input_;
};

// Deflates the pieces on its own threads, in archive order, no further ahead of the writing
// than kBytesInFlight. The writer takes each piece with `take` and hands it back with `release`.
// Destroying the packer stops its threads (pieces being deflated finish) and joins them.
class Packer {
 public:
  Packer(const std::vector<Entry>& entries, std::vector<Piece> pieces, std::uint32_t threads,
         const ProgressCallback& progress)
      : entries_(entries), pieces_(std::move(pieces)), results_(pieces_.size()), progress_(progress) {
    const std::size_t count = std::min<std::size_t>(threads, std::max<std::size_t>(pieces_.size(), 1));
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
  ~Packer() {
    // Stop them all before the first join, so that none keeps taking pieces meanwhile.
    for (auto& thread : threads_) thread.request_stop();
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  std::size_t size() const { return pieces_.size(); }
  const Piece& piece(std::size_t index) const { return pieces_[index]; }
  bool aborted() const { return aborted_; }

  // Waits until piece `index` is deflated; rethrows what stopped it.
  const Deflated& take(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return results_[index].ready; });
    if (results_[index].error) std::rethrow_exception(results_[index].error);
    return results_[index];
  }

  // The piece is written: its memory goes, and the threads may read further ahead.
  void release(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      results_[index].data.reset();
      inFlight_ -= cost(pieces_[index]);
    }
    changed_.notify_all();
  }

 private:
  static std::uint64_t cost(const Piece& piece) { return piece.length + kPieceCost; }

  void work(std::stop_token stop) {
    Deflater deflater;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        // Always let a piece go when nothing is in flight, so the writer never waits forever.
        const bool go = changed_.wait(lock, stop, [&] {
          return next_ >= pieces_.size() || inFlight_ == 0 || inFlight_ + cost(pieces_[next_]) <= kBytesInFlight;
        });
        if (!go || next_ >= pieces_.size()) return;
        index = next_++;
        inFlight_ += cost(pieces_[index]);
      }
      Deflated result;
      try {
        if (aborted_) throw BitException("Operation aborted");
        const Piece& piece = pieces_[index];
        result = deflater.deflatePiece(entries_[piece.entry], piece);
        if (piece.length != 0) advance(piece.length);
      } catch (...) {
        result.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        results_[index] = std::move(result);
        results_[index].ready = true;
      }
      changed_.notify_all();
    }
  }

  void advance(std::uint64_t bytes) {
    std::lock_guard lock(progressMutex_);
    processed_ += bytes;
    if (progress_ && !progress_(processed_)) aborted_ = true;
  }

  const std::vector<Entry>& entries_;
  const std::vector<Piece> pieces_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Deflated> results_;  // under mutex_ until ready
  std::size_t next_ = 0;           // the next piece a thread takes
  std::uint64_t inFlight_ = 0;     // cost of the pieces taken and not yet released
  std::mutex progressMutex_;
  std::uint64_t processed_ = 0;
  const ProgressCallback& progress_;
  std::atomic<bool> aborted_ = false;
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

// Writes the pieces in order as they come: each entry opened at its first piece and closed at
// its last with the CRC of all of them.
void writePieces(ArchiveFile& archive, const std::vector<Entry>& entries, const std::vector<std::uint64_t>& sizes,
                 Packer& packer) {
  uLong crc = 0;
  for (std::size_t i = 0; i < packer.size(); ++i) {
    const Piece& piece = packer.piece(i);
    const Deflated& deflated = packer.take(i);
    if (packer.aborted()) throw BitException("Operation aborted");
    const Entry& entry = entries[piece.entry];
    if (piece.first) archive.open(entry, sizes[piece.entry]);
    crc = piece.first ? deflated.crc : crc32_combine(crc, deflated.crc, static_cast<z_off_t>(piece.length));
    archive.write(entry, deflated.data.get(), deflated.size);
    if (piece.last) archive.close(entry, sizes[piece.entry], crc);
    packer.release(i);
  }
}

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
  // Sizes as they are now; a file that cannot be measured gets none and fails when it is read.
  std::vector<std::uint64_t> sizes(entries_.size(), 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::error_code ec;
    if (!entries_[i].folder) sizes[i] = fs::file_size(entries_[i].source, ec);
    if (ec) sizes[i] = 0;
  }
  if (totalCallback_) totalCallback_(std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}));

  ArchiveFile archive(outFile);  // removes its unfinished file on any failure below
  try {
    {
      Packer packer(entries_, planPieces(entries_, sizes), threads_, progressCallback_);
      writePieces(archive, entries_, sizes, packer);
    }
    archive.finish();
  } catch (const BitException&) {
    throw;
  } catch (const std::exception& error) {
    throw BitException(error.what());
  }
}

}  // namespace bit7z
