/*
 * Writes the library's binary mesh file and XML material file, and reads the mesh file back. Both
 * writers go through AtomicFile, which collects bytes in a "<target>.part" file and renames it
 * over the target only on commit; Out buffers little-endian values into it a mebibyte at a time.
 * The reader loads the whole file into In, which checks every read against the bytes left.
 * readMeshFile parses all records and rejects repeated names, then gives each duplicate record a
 * copy of its source's meshes, within a total byte budget. placedPositions moves a mesh's
 * positions by its node's matrix.
 */
#include "nimbFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace {

// Must equal the literal that In::magic compares against.
constexpr char kMeshMagic[8] = {'N', 'I', 'M', 'B', 'M', 'E', 'S', 'H'};
// readMeshFile rejects a file of any other version.
constexpr std::uint32_t kMeshVersion = 2;
// Record kind bytes; the reader rejects any kind above kDuplicateRecord.
constexpr std::uint8_t kNodeRecord = 0;
constexpr std::uint8_t kDuplicateRecord = 1;
// The reader fills duplicates in with copies of their sources' meshes, up to this many bytes.
constexpr std::uint64_t kMaxFilledInBytes = std::uint64_t{1} << 30;

}  // namespace

namespace nimbfiles {

namespace {

// A file written beside its target under "<target>.part" and renamed into place once every byte
// was written and the file closed without an error. Whatever fails on the way (a write, or the
// close, where some file systems report a full disk only) removes the partial file: the target is
// then missing, or an older one untouched, never cut short.
class AtomicFile {
 public:
  // With an empty path nothing is opened and fd_ stays -1, so write does nothing, commit returns
  // false and the destructor unlinks nothing. O_TRUNC empties a ".part" left over from an earlier
  // run.
  explicit AtomicFile(const std::string& path) : path_(path), temp_(path + ".part") {
    if (!path.empty()) fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !path_.empty()) ::unlink(temp_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Short writes continue from where they stopped and EINTR retries. A zero or negative result
  // sets failed_, after which later writes do nothing and commit returns false.
  void write(const char* p, std::size_t n) {
    while (ok() && n > 0) {
      const ssize_t written = ::write(fd_, p, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failed_ = true;
        return;
      }
      p += written;
      n -= static_cast<std::size_t>(written);
    }
  }
  // Closes and renames; false (and nothing left) when anything failed.
  bool commit() {
    if (!ok()) return false;
    // fd_ is cleared before close, so the destructor never closes it a second time. If close or
    // rename fails, committed_ stays false and the destructor removes the temporary file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  bool ok() const { return fd_ >= 0 && !failed_; }
  std::string path_, temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
};

// Little-endian writer into a file, a buffer at a time; the format fixes the byte order so files
// travel between machines.
class Out {
 public:
  // put and raw flush once the buffer reaches kBuffer, so it holds at most kBuffer plus the
  // largest single raw append.
  explicit Out(AtomicFile& file) : file_(file) { bytes_.reserve(kBuffer + 4096); }
  void u8(std::uint8_t v) { put(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    // Byte k carries bits 8k to 8k+7, so 0x01020304 goes out as 04 03 02 01.
    for (int k = 0; k < 4; ++k) put(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  void f32(float v) {
    std::uint32_t bits;
    // The float's bit pattern is written unchanged; In::f32 turns it back the same way.
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  void floats(const std::vector<float>& v) {
    for (float f : v) f32(f);
  }
  void raw(const char* p, std::size_t n) {
    bytes_.append(p, n);
    if (bytes_.size() >= kBuffer) flush();
  }
  bool commit() {
    // Sends what is still buffered; a failed write is remembered by AtomicFile, which then makes
    // commit return false.
    flush();
    return file_.commit();
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;
  void put(char c) {
    bytes_.push_back(c);
    if (bytes_.size() >= kBuffer) flush();
  }
  void flush() {
    file_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  AtomicFile& file_;
  std::string bytes_;
};

std::string xmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Iterating as unsigned char keeps bytes of 0x80 and above, as in UTF-8 sequences, out of the
  // control-character test and passes them through unchanged. Example: a<"b becomes a&lt;&quot;b.
  for (unsigned char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0; they become U+FFFD.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

// "string" and "int" are named kinds; any other kind is written as a float. A value of the wrong
// JSON type gives an empty string or "0", so kind "int" with value "7" as a string writes "0".
std::string valueText(const std::string& kind, const nlohmann::json& value) {
  if (kind == "string") return value.is_string() ? value.get<std::string>() : std::string{};
  if (kind == "int") return std::to_string(value.is_number() ? value.get<long long>() : 0);
  // Shortest text that reads back as the same float.
  char buffer[32];
  float f = value.is_number() ? value.get<float>() : 0.0f;
  // to_chars without a format gives the shortest round-trip text, e.g. 0.1f becomes "0.1"; 32
  // characters are enough for any float.
  auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
  return std::string(buffer, r.ptr);
}

}  // namespace

// Layout: magic, version, record count, then per record a kind byte, name, 16 matrix floats and a
// flag byte. A duplicate adds only its source name. A node adds a mesh count and, per mesh,
// material id, vertex count, index count, layout bits, positions, optional normals and uvs, then
// indices.
bool writeMeshFile(const std::string& path, const nimbstate::ExportContent& content) {
  AtomicFile file(path);
  Out o(file);
  o.raw(kMeshMagic, sizeof kMeshMagic);
  o.u32(kMeshVersion);
  // readMeshFile reads exactly this many records, so forEach has to visit content.size() records.
  o.u32(static_cast<std::uint32_t>(content.size()));
  content.forEach([&](const nimbrecorder::NodeRecord& n) {
    const bool duplicate = !n.source.empty();
    o.u8(duplicate ? kDuplicateRecord : kNodeRecord);
    o.str(n.name);
    // A shorter matrix is padded with zeros and entries past 16 are dropped, so the reader always
    // finds 16 floats.
    for (int k = 0; k < 16; ++k) o.f32(k < static_cast<int>(n.matrix.size()) ? n.matrix[k] : 0.0f);
    o.u8(n.flag ? 1 : 0);
    if (duplicate) {
      o.str(n.source);
      return;
    }
    o.u32(static_cast<std::uint32_t>(n.meshes.size()));
    for (const auto& m : n.meshes) {
      const auto vertices = static_cast<std::uint32_t>(m.vertexCount > 0 ? m.vertexCount : 0);
      // Normals and uvs are written only when their sizes match the vertex count exactly; with 4
      // vertices that means 12 normal floats and 8 uv floats. Otherwise they are left out and
      // their layout bit is clear.
      const bool hasNormals = m.normals.size() == 3u * vertices;
      const bool hasUvs = m.uvs.size() == 2u * vertices;
      const bool indexed = !m.indices.empty();
      const auto indexCount = static_cast<std::uint32_t>(indexed ? m.indices.size() : vertices);
      o.str(m.materialId);
      o.u32(vertices);
      o.u32(indexCount);
      o.u8(static_cast<std::uint8_t>((hasNormals ? 1 : 0) | (hasUvs ? 2 : 0)));
      // Positions are padded with zeros or cut to 3 floats per vertex so the reader stays in step.
      if (m.positions.size() == 3u * vertices) {
        o.floats(m.positions);
      } else {
        for (std::uint32_t k = 0; k < 3 * vertices; ++k) o.f32(k < m.positions.size() ? m.positions[k] : 0.0f);
      }
      if (hasNormals) o.floats(m.normals);
      if (hasUvs) o.floats(m.uvs);
      // Unindexed triangles (MaxAddTriangles) are written with the identity index list.
      for (std::uint32_t k = 0; k < indexCount; ++k) o.u32(indexed ? static_cast<std::uint32_t>(m.indices[k]) : k);
    }
  });
  return o.commit();
}

bool writeMaterialFile(const std::string& path,
                       const std::vector<std::pair<std::string, nimbstate::MaterialData>>& materials) {
  // The whole document is built in memory and handed to the file in a single write.
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<NimbMaterials version=\"1\">\n";
  for (const auto& [id, m] : materials) {
    x += "  <Material id=\"" + xmlEscape(id) + "\" type=\"" + std::to_string(m.type) + "\">\n";
    for (const auto& [name, kv] : m.properties) {
      x += "    <Property name=\"" + xmlEscape(name) + "\" kind=\"" + kv.first + "\" value=\"" +
           xmlEscape(valueText(kv.first, kv.second)) + "\"/>\n";
    }
    x += "  </Material>\n";
  }
  x += "</NimbMaterials>\n";
  AtomicFile file(path);
  file.write(x.data(), x.size());
  return file.commit();
}

}  // namespace nimbfiles

namespace nimbrecorder {

namespace {

// A cursor over the whole file. u8 and u32 return false without moving when too few bytes are
// left; str may already have consumed its length when it fails.
class In {
 public:
  explicit In(std::string bytes) : b_(std::move(bytes)) {}
  bool u8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = static_cast<std::uint8_t>(b_[p_++]);
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b_[p_++])) << (8 * k);
    return true;
  }
  bool f32(float& f) {
    std::uint32_t bits = 0;
    if (!u32(bits)) return false;
    std::memcpy(&f, &bits, 4);
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n = 0;
    if (!u32(n) || left() < n) return false;
    s = b_.substr(p_, n);
    p_ += n;
    return true;
  }
  // Counts are checked against what is left, so a corrupt count cannot make us allocate wildly.
  bool floats(std::vector<float>& v, std::uint64_t count) {
    // count is at most 3 times 2^32, so count * 4 cannot overflow 64 bits. Each f32 result can be
    // ignored because the space was checked first.
    if (count * 4 > left()) return false;
    v.resize(count);
    for (auto& f : v) f32(f);
    return true;
  }
  bool magic() {
    if (left() < 8 || std::memcmp(b_.data(), "NIMBMESH", 8) != 0) return false;
    p_ = 8;
    return true;
  }
  // p_ only advances after a check, so it never passes b_.size() and this never wraps.
  std::size_t left() const { return b_.size() - p_; }

 private:
  std::string b_;
  std::size_t p_ = 0;
};

}  // namespace

namespace {

// Reads fields in the writer's order. Layout bit 1 means normals follow, bit 2 means uvs; other
// bits are ignored.
bool readMesh(In& in, MeshRecord& m) {
  std::uint32_t vertices = 0, indices = 0;
  std::uint8_t layout = 0;
  if (!in.str(m.materialId) || !in.u32(vertices) || !in.u32(indices) || !in.u8(layout)) return false;
  m.vertexCount = static_cast<int>(vertices);
  m.indexCount = static_cast<int>(indices);
  if (!in.floats(m.positions, 3ull * vertices)) return false;
  if ((layout & 1) && !in.floats(m.normals, 3ull * vertices)) return false;
  if ((layout & 2) && !in.floats(m.uvs, 2ull * vertices)) return false;
  // Checked before resize so a corrupt index count cannot cause a huge allocation.
  if (4ull * indices > in.left()) return false;
  m.indices.resize(indices);
  for (auto& k : m.indices) {
    std::uint32_t v = 0;
    in.u32(v);
    k = static_cast<int>(v);
  }
  return true;
}

// Estimates the size of a copy: 4 bytes per float or index plus the material id. One mesh with 9
// position floats, 3 indices and id "m1" gives 4 * 12 + 2 = 50.
std::uint64_t bytesOf(const std::vector<MeshRecord>& meshes) {
  std::uint64_t n = 0;
  for (const auto& m : meshes) {
    n += 4 * (m.positions.size() + m.normals.size() + m.uvs.size() + m.indices.size()) + m.materialId.size();
  }
  return n;
}

}  // namespace

// Any malformed byte, bad reference or exceeded budget returns nullopt; no partial result is
// returned.
std::optional<std::vector<NodeRecord>> readMeshFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  In in(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
  std::uint32_t version = 0, recordCount = 0;
  if (!in.magic() || !in.u32(version) || version != kMeshVersion || !in.u32(recordCount)) return std::nullopt;
  std::vector<NodeRecord> records;
  std::map<std::string, std::size_t> byName;
  for (std::uint32_t i = 0; i < recordCount; ++i) {
    NodeRecord n;
    std::uint8_t kind = 0, flag = 0;
    if (!in.u8(kind) || kind > kDuplicateRecord || !in.str(n.name) || !in.floats(n.matrix, 16) || !in.u8(flag)) {
      return std::nullopt;
    }
    n.flag = flag != 0;
    if (kind == kDuplicateRecord) {
      if (!in.str(n.source) || n.source.empty()) return std::nullopt;
    } else {
      std::uint32_t meshCount = 0;
      if (!in.u32(meshCount)) return std::nullopt;
      for (std::uint32_t j = 0; j < meshCount; ++j) {
        MeshRecord m;
        if (!readMesh(in, m)) return std::nullopt;
        n.meshes.push_back(std::move(m));
      }
    }
    // Record names are unique; a repeated name rejects the file.
    if (!byName.emplace(n.name, records.size()).second) return std::nullopt;
    records.push_back(std::move(n));
  }
  // Sources may come after their duplicates (a node made again replaces the old one), but each
  // must be a node of the file: duplicates never chain.
  std::uint64_t filledIn = 0;
  for (auto& n : records) {
    if (n.source.empty()) continue;
    auto it = byName.find(n.source);
    // A missing source, or a source that is itself a duplicate, rejects the file.
    if (it == byName.end() || !records[it->second].source.empty()) return std::nullopt;
    // The budget counts every copy, so 1000 duplicates of a 2 MiB source add up to about 2 GiB and
    // exceed the 1 GiB cap.
    filledIn += bytesOf(records[it->second].meshes);
    if (filledIn > kMaxFilledInBytes) return std::nullopt;
    // Sources have an empty source and this loop writes only to duplicates, so every source's
    // meshes are still its own when copied.
    n.meshes = records[it->second].meshes;
  }
  return records;
}

// The matrix is read column-major, with translation in m[12] to m[14] and no perspective divide.
// Any matrix that is not 16 floats counts as the identity.
std::vector<float> placedPositions(const NodeRecord& node, const MeshRecord& mesh) {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (node.matrix.size() == 16) std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
  std::vector<float> out(mesh.positions.size());
  // One or two floats left over at the end are not transformed and stay 0; with 7 floats, out[6]
  // is 0.
  for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    const float x = mesh.positions[i], y = mesh.positions[i + 1], z = mesh.positions[i + 2];
    // With m[12] = 5 and otherwise the identity, (1, 2, 3) becomes (6, 2, 3).
    out[i] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[i + 1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[i + 2] = m[2] * x + m[6] * y + m[10] * z + m[14];
  }
  return out;
}

}  // namespace nimbrecorder
