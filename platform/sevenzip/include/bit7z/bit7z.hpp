// The archive library's C++ front end: a library object that loads the 7-Zip module ("7z.dll")
// from a path, and a writer that packs files and folders into a ZIP archive.
//
// Errors are thrown as bit7z::BitException (a std::exception); its what() text is the message
// callers log, for example "Failed to load the 7-zip library" or "Failed to get CreateObject
// function". All paths and in-archive names are UTF-8.
//
// Thread safety: a writer is used from one thread at a time. Its callbacks run on the thread that
// calls compressTo (the total callback, once, before any data is read) and on the writer's own
// deflating threads (the progress callback; calls never overlap and the byte counts they receive
// never decrease).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bit7z {

using tstring = std::string;

class BitException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called once with the number of bytes the archive's entries hold.
using TotalCallback = std::function<void(std::uint64_t totalSize)>;
// Called as data is read, with the bytes read so far; false stops the compression, which then
// throws "Operation aborted" and removes the unfinished archive.
using ProgressCallback = std::function<bool(std::uint64_t processedSize)>;

// The loaded 7-Zip module. Loading by the exact path given (never a search); the module must offer
// its "CreateObject" entry. Freed when the object is destroyed; writers must not outlive it.
class Bit7zLibrary {
 public:
  explicit Bit7zLibrary(const tstring& libraryPath = "7z.dll");
  ~Bit7zLibrary();
  Bit7zLibrary(const Bit7zLibrary&) = delete;
  Bit7zLibrary& operator=(const Bit7zLibrary&) = delete;

  // Asks the module for the handler of an archive format; throws when it has none.
  void requireFormat(unsigned char formatId) const;

 private:
  void* module_ = nullptr;
  void (*createObject_)() = nullptr;
};

class BitInOutFormat {
 public:
  constexpr explicit BitInOutFormat(unsigned char id, const char* extension) : id_(id), extension_(extension) {}
  constexpr unsigned char value() const { return id_; }
  constexpr const char* extension() const { return extension_; }

 private:
  unsigned char id_;
  const char* extension_;
};

namespace BitFormat {
inline constexpr BitInOutFormat Zip{0x01, ".zip"};
}  // namespace BitFormat

// Collects files and folders and writes them as one ZIP archive (Deflate, level 6; empty files and
// folders stored; UTF-8 names flagged; Zip64 for entries of 4 GiB and more). Files are deflated in
// pieces on as many threads as setThreadsCount gives (by default one per hardware thread), at most
// 64 MiB of file data ahead of the writing, and written in the order they were added. Only regular files and folders are packed; symbolic links and other
// special files inside added folders are left out.
class BitArchiveWriter {
 public:
  BitArchiveWriter(const Bit7zLibrary& library, const BitInOutFormat& format);
  ~BitArchiveWriter();
  BitArchiveWriter(const BitArchiveWriter&) = delete;
  BitArchiveWriter& operator=(const BitArchiveWriter&) = delete;

  // 0 means one thread per hardware thread.
  void setThreadsCount(std::uint32_t threadsCount);
  std::uint32_t threadsCount() const { return threads_; }
  void setTotalCallback(const TotalCallback& callback) { totalCallback_ = callback; }
  void setProgressCallback(const ProgressCallback& callback) { progressCallback_ = callback; }

  // Adds a regular file; an empty name gives the entry the file's own name. Throws when the path
  // is not a regular file or the name is not a plain relative name.
  void addFile(const tstring& inFile, const tstring& name = {});
  // Adds a folder under its own name with everything inside it. Throws when the path is not a
  // folder or cannot be read.
  void addDirectory(const tstring& inDir);

  // Writes the archive to a new file at outFile; an existing file there is never overwritten
  // (throws). On failure the unfinished file is removed and BitException is thrown.
  void compressTo(const tstring& outFile);

  struct Entry;

 private:
  std::uint32_t threads_;
  TotalCallback totalCallback_;
  ProgressCallback progressCallback_;
  std::vector<Entry> entries_;
};

}  // namespace bit7z
