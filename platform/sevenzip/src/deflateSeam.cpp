#include "deflateSeam.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bit7z::detail {

namespace {

[[noreturn]] void malformed() { throw std::runtime_error("Not a complete deflate stream"); }

// Reads the stream's bits least significant first, as deflate packs them. Bits past the end
// read as zero, up to a few bytes (more is refused, so corrupt data cannot walk on forever);
// `check` refuses a position beyond the end.
class BitReader {
 public:
  BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  // Makes at least 48 bits readable by peek and skip without further loading.
  void ensure() {
    if (count_ < 48) refill();
  }
  std::uint32_t peek(unsigned count) const { return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1)); }
  void skip(unsigned count) {
    buffer_ >>= count;
    count_ -= count;
  }
  std::uint32_t take(unsigned count) {
    ensure();
    const std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  // The position of the next bit to read, in bits from the start.
  std::size_t position() const { return next_ * 8 - count_; }
  void check() const {
    if (position() > size_ * 8) malformed();
  }
  // Goes on at a byte boundary `bytes` further (stored data).
  void skipBytes(std::size_t bytes) {
    if (position() % 8 != 0) malformed();
    const std::size_t at = position() / 8 + bytes;
    if (at > size_) malformed();
    next_ = at;
    buffer_ = 0;
    count_ = 0;
  }

 private:
  void refill() {
    if (next_ + 8 <= size_) {
      // Eight bytes at once; as many of them as fit are taken.
      std::uint64_t word = 0;
      std::memcpy(&word, data_ + next_, 8);
      if constexpr (std::endian::native == std::endian::big) word = byteSwap(word);
      buffer_ |= word << count_;
      next_ += (63 - count_) / 8;
      count_ |= 56;
      return;
    }
    if (next_ > size_ + 8) malformed();
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      buffer_ |= byte << count_;
      ++next_;
      count_ += 8;
    }
  }
  static std::uint64_t byteSwap(std::uint64_t value) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, value >>= 8) swapped = (swapped << 8) | (value & 0xFF);
    return swapped;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t next_ = 0;  // the next byte to load into the buffer
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;  // bits in the buffer
};

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kEndOfBlock = 256;
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The three codes of deflate, each with its own symbols.
enum class Alphabet { Literals, Distances, CodeLengths };

// A canonical Huffman code as one lookup table indexed by the next (longest code length) bits of
// the stream. Walking needs to know only how far each symbol reaches, so an entry holds the bits
// to skip (the code and, for lengths and distances, their extra bits), what kind of symbol it is
// and the symbol. An entry skipping 0 bits marks a pattern no code starts with (an incomplete
// code is allowed, reaching such a pattern is not).
class HuffmanCode {
 public:
  enum Kind : unsigned { Plain = 0, Length = 1, End = 2 };

  void build(const std::uint8_t* lengths, unsigned count, Alphabet alphabet) {
    std::array<unsigned, kMaxCodeBits + 1> perLength{};
    bits_ = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      ++perLength[lengths[symbol]];
      if (lengths[symbol] > bits_) bits_ = lengths[symbol];
    }
    perLength[0] = 0;
    table_.assign(std::size_t{1} << bits_, 0);
    std::array<unsigned, kMaxCodeBits + 1> nextCode{};
    unsigned code = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      code = (code + perLength[length - 1]) << 1;
      nextCode[length] = code;
      if (code + perLength[length] > (1u << length)) malformed();  // over-subscribed
    }
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      unsigned reversed = 0;
      for (unsigned bit = 0, c = nextCode[length]++; bit < length; ++bit, c >>= 1) reversed = (reversed << 1) | (c & 1);
      const std::uint16_t entry = makeEntry(symbol, length, alphabet);
      for (std::size_t index = reversed; index < table_.size(); index += std::size_t{1} << length) table_[index] = entry;
    }
  }

  // The entry of the symbol at the reader's position; the reader must have been `ensure`d.
  std::uint16_t look(const BitReader& in) const {
    const std::uint16_t entry = table_[in.peek(bits_)];
    if (skipOf(entry) == 0) malformed();
    return entry;
  }
  static unsigned skipOf(std::uint16_t entry) { return entry & 31u; }
  static unsigned kindOf(std::uint16_t entry) { return (entry >> 5) & 3u; }
  static unsigned symbolOf(std::uint16_t entry) { return entry >> 7; }

 private:
  static std::uint16_t makeEntry(unsigned symbol, unsigned length, Alphabet alphabet) {
    unsigned extra = 0;
    unsigned kind = Plain;
    switch (alphabet) {
      case Alphabet::Literals:
        if (symbol == kEndOfBlock) kind = End;
        if (symbol > kEndOfBlock) {
          if (symbol - 257 >= kLengthExtra.size()) return 0;  // 286 and 287 are never used
          kind = Length;
          extra = kLengthExtra[symbol - 257];
        }
        break;
      case Alphabet::Distances:
        if (symbol >= kDistanceExtra.size()) return 0;  // 30 and 31 are never used
        extra = kDistanceExtra[symbol];
        break;
      case Alphabet::CodeLengths:
        break;  // their repeat counts are read one by one
    }
    return static_cast<std::uint16_t>((symbol << 7) | (kind << 5) | (length + extra));
  }

  std::vector<std::uint16_t> table_;
  unsigned bits_ = 0;
};

// Reads a compressed block's symbols up to its end, writing nothing.
void walkSymbols(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances) {
  for (;;) {
    // At most 48 bits: a length's code and extra bits (20), its distance's (28).
    in.ensure();
    const std::uint16_t symbol = literals.look(in);
    in.skip(HuffmanCode::skipOf(symbol));
    const unsigned kind = HuffmanCode::kindOf(symbol);
    if (kind == HuffmanCode::Plain) continue;
    if (kind == HuffmanCode::End) break;
    in.skip(HuffmanCode::skipOf(distances.look(in)));
  }
  in.check();
}

const HuffmanCode& fixedLiterals() {
  static const HuffmanCode code = [] {
    std::array<std::uint8_t, 288> lengths{};
    for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    HuffmanCode made;
    made.build(lengths.data(), 288, Alphabet::Literals);
    return made;
  }();
  return code;
}

const HuffmanCode& fixedDistances() {
  static const HuffmanCode code = [] {
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    HuffmanCode made;
    made.build(lengths.data(), 32, Alphabet::Distances);
    return made;
  }();
  return code;
}

// Reads a dynamic block's code descriptions into the two codes.
void readCodes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const unsigned literalCount = in.take(5) + 257;
  const unsigned distanceCount = in.take(5) + 1;
  const unsigned lengthCodeCount = in.take(4) + 4;
  if (literalCount > 286 || distanceCount > 30) malformed();
  std::array<std::uint8_t, 19> lengthCodeLengths{};
  for (unsigned i = 0; i < lengthCodeCount; ++i) lengthCodeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  HuffmanCode lengthCode;
  lengthCode.build(lengthCodeLengths.data(), 19, Alphabet::CodeLengths);
  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = literalCount + distanceCount;
  for (unsigned i = 0; i < total;) {
    in.ensure();
    const std::uint16_t entry = lengthCode.look(in);
    in.skip(HuffmanCode::skipOf(entry));
    const unsigned symbol = HuffmanCode::symbolOf(entry);
    unsigned repeat = 1;
    std::uint8_t value = 0;
    if (symbol < 16) {
      value = static_cast<std::uint8_t>(symbol);
    } else if (symbol == 16) {
      if (i == 0) malformed();
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (i + repeat > total) malformed();
    for (; repeat > 0; --repeat) lengths[i++] = value;
    in.check();
  }
  if (lengths[kEndOfBlock] == 0) malformed();
  literals.build(lengths.data(), literalCount, Alphabet::Literals);
  distances.build(lengths.data() + literalCount, distanceCount, Alphabet::Distances);
}

}  // namespace

std::size_t endWithSyncFlush(unsigned char* data, std::size_t size) {
  BitReader in(data, size);
  HuffmanCode literals, distances;
  for (;;) {
    const std::size_t header = in.position();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.take(static_cast<unsigned>((8 - in.position() % 8) % 8));
      const std::uint32_t length = in.take(16);
      const std::uint32_t complement = in.take(16);
      if ((length ^ complement) != 0xFFFFu) malformed();
      in.skipBytes(length);
    } else if (type == 1) {
      walkSymbols(in, fixedLiterals(), fixedDistances());
    } else if (type == 2) {
      readCodes(in, literals, distances);
      walkSymbols(in, literals, distances);
    } else {
      malformed();
    }
    in.check();
    if (!final) continue;

    // The final block goes on: clear its mark. Then an empty stored block (three zero header
    // bits, zero bits to the byte boundary, length 0 and its complement) where the stream ended.
    const std::size_t end = in.position();
    data[header / 8] = static_cast<unsigned char>(data[header / 8] & ~(1u << (header % 8)));
    std::size_t at = end / 8;
    if (end % 8 != 0) data[at++] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    const std::size_t aligned = (end + 3 + 7) / 8;
    while (at < aligned) data[at++] = 0;
    data[at++] = 0x00;
    data[at++] = 0x00;
    data[at++] = 0xFF;
    data[at++] = 0xFF;
    return at;
  }
}

}  // namespace bit7z::detail
