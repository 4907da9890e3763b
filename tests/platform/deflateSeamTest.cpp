// Joining whole deflate streams into one, as the ZIP engine does with the pieces of a large
// file: every block kind (stored, fixed and dynamic Huffman codes, from libdeflate and from
// zlib) on data that compresses well, badly or not at all, checked by inflating the joined
// stream with zlib; and data that is not one complete stream is refused, never walked past.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "deflateSeam.h"

namespace {

using Bytes = std::vector<unsigned char>;
using bit7z::detail::endWithSyncFlush;
using bit7z::detail::kSyncFlushRoom;

Bytes withLibdeflate(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()) + kSyncFlushRoom);
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

Bytes withZlib(const Bytes& data, int level, int strategy) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + kSyncFlushRoom);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// The whole raw stream inflated; empty when zlib finds it broken or not ending where it ends.
std::optional<Bytes> inflateAll(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Bytes out(expected + 1);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

Bytes sampleData(const std::string& kind, std::size_t size) {
  std::mt19937 random(11);
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (kind == "text") {
      static const std::string words = "{\"id\": 17, \"layer\": \"Layer 3\", \"mesh\": \"meshes/9.nimbMesh\"}\n";
      data[i] = static_cast<unsigned char>(i % 97 == 0 ? 'a' + random() % 26 : words[i % words.size()]);
    } else if (kind == "noise") {
      data[i] = static_cast<unsigned char>(random());
    } else if (kind == "zeros") {
      data[i] = 0;
    } else {  // "sparse": mostly one letter, every seventh byte random
      data[i] = static_cast<unsigned char>(random() % 7 == 0 ? random() : 'a');
    }
  }
  return data;
}

struct Compressor {
  std::string name;
  std::function<Bytes(const Bytes&)> compress;
};

std::vector<Compressor> compressors() {
  return {
      {"libdeflate 0 (stored blocks)", [](const Bytes& d) { return withLibdeflate(d, 0); }},
      {"libdeflate 1", [](const Bytes& d) { return withLibdeflate(d, 1); }},
      {"libdeflate 6", [](const Bytes& d) { return withLibdeflate(d, 6); }},
      {"libdeflate 12", [](const Bytes& d) { return withLibdeflate(d, 12); }},
      {"zlib fixed codes", [](const Bytes& d) { return withZlib(d, 6, Z_FIXED); }},
      {"zlib Huffman only", [](const Bytes& d) { return withZlib(d, 6, Z_HUFFMAN_ONLY); }},
      {"zlib 9", [](const Bytes& d) { return withZlib(d, 9, Z_DEFAULT_STRATEGY); }},
      {"zlib stored", [](const Bytes& d) { return withZlib(d, 0, Z_DEFAULT_STRATEGY); }},
  };
}

TEST(DeflateSeam, PiecesJoinedInOrderInflateToTheWholeData) {
  // Piece sizes: one byte, empty, odd sizes, and one past what a stored block holds.
  const std::vector<std::vector<std::size_t>> splits = {{1, 0, 2}, {70000, 1, 33333}, {100000, 200001, 5}};
  for (const Compressor& compressor : compressors()) {
    for (const std::string kind : {"text", "noise", "zeros", "sparse"}) {
      for (const auto& sizes : splits) {
        std::size_t total = 0;
        for (std::size_t size : sizes) total += size;
        const Bytes data = sampleData(kind, total);
        Bytes joined;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
          const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(offset),
                            data.begin() + static_cast<std::ptrdiff_t>(offset + sizes[i]));
          offset += sizes[i];
          Bytes stream = compressor.compress(piece);
          if (i + 1 < sizes.size()) {
            const std::size_t size = stream.size();
            stream.resize(size + kSyncFlushRoom);
            const std::size_t ended = endWithSyncFlush(stream.data(), size);
            ASSERT_LE(ended, size + kSyncFlushRoom);
            stream.resize(ended);
            // A sync flush's mark ends it: an empty stored block.
            ASSERT_GE(ended, 4u);
            EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
          }
          joined.insert(joined.end(), stream.begin(), stream.end());
        }
        const auto inflated = inflateAll(joined, total);
        ASSERT_TRUE(inflated.has_value()) << compressor.name << ", " << kind << ", " << sizes[0];
        EXPECT_TRUE(*inflated == data) << compressor.name << ", " << kind << ", " << sizes[0];
      }
    }
  }
}

TEST(DeflateSeam, RefusesWhatIsNotOneCompleteStream) {
  const Bytes whole = withLibdeflate(sampleData("sparse", 300000), 6);
  const Bytes stored = withLibdeflate(sampleData("noise", 1000), 0);
  Bytes badComplement = stored;
  badComplement[3] ^= 1;  // the stored block's length no longer matches its complement
  Bytes reservedType = whole;
  reservedType[0] |= 6;  // block type 3
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const Bytes text = sampleData("text", 5000);
  Bytes noFinalBlock(deflateBound(&z, 5000) + 16);
  z.next_in = const_cast<unsigned char*>(text.data());
  z.avail_in = 5000;
  z.next_out = noFinalBlock.data();
  z.avail_out = static_cast<uInt>(noFinalBlock.size());
  deflate(&z, Z_SYNC_FLUSH);
  noFinalBlock.resize(noFinalBlock.size() - z.avail_out);
  deflateEnd(&z);

  std::vector<std::pair<std::string, Bytes>> cases = {
      {"nothing", {}},
      {"cut in half", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
      {"stored block cut short", Bytes(stored.begin(), stored.end() - 10)},
      {"stored length against its complement", badComplement},
      {"reserved block type", reservedType},
      {"blocks without a final one", noFinalBlock},
  };
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    Bytes noise(1 + random() % 300);
    for (auto& byte : noise) byte = static_cast<unsigned char>(random());
    cases.emplace_back("noise " + std::to_string(i), noise);
  }
  for (auto& [name, data] : cases) {
    const std::size_t size = data.size();
    data.resize(size + kSyncFlushRoom);
    bool refused = false;
    try {
      endWithSyncFlush(data.data(), size);
    } catch (const std::runtime_error&) {
      refused = true;
    }
    // Noise may happen to read as a complete stream; what counts there is that it is walked
    // without reading past its end (the sanitizer builds watch that).
    if (!refused && name.rfind("noise", 0) == 0) continue;
    EXPECT_TRUE(refused) << name;
  }
}

}  // namespace
