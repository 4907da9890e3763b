/*
 * Converts ON_UUID values to and from the upper-case 8-4-4-4-12 hex text, compares them, creates
 * random ones and hashes them for unordered containers. Both parse overloads share one template,
 * and every text output goes through a single formatter, so all string forms agree. Parsing never
 * fails loudly: any malformed input yields ON_nil_uuid.
 */
#include "opennurbs_uuid.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "opennurbs_string.h"

const ON_UUID ON_nil_uuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool operator==(const ON_UUID& a, const ON_UUID& b) { return std::memcmp(&a, &b, sizeof(ON_UUID)) == 0; }
bool operator!=(const ON_UUID& a, const ON_UUID& b) { return !(a == b); }
// Compares fields by value, which matches sorting the fixed-width upper-case text: "00000002-…"
// sorts before "00000010-…" because Data1 2 < 16.
bool operator<(const ON_UUID& a, const ON_UUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}
bool ON_UuidIsNil(const ON_UUID& id) { return id == ON_nil_uuid; }
bool ON_UuidIsNotNil(const ON_UUID& id) { return !(id == ON_nil_uuid); }

namespace {

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class Ch>
ON_UUID parse(const Ch* s) {
  // Counts characters up to the terminator; only 36 characters, or 38 wrapped in braces, are
  // accepted.
  if (s == nullptr) return ON_nil_uuid;
  std::size_t n = 0;
  while (s[n]) ++n;
  std::size_t start = 0;
  if (n == 38 && s[0] == '{' && s[37] == '}') start = 1;
  else if (n != 36) return ON_nil_uuid;
  unsigned char bytes[16];
  int b = 0;
  // Each hex pair is read at i and i+1 and the extra ++i skips the second digit, so pairs start at
  // 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, …, 34, giving 16 bytes. A dash must sit at 8, 13, 18
  // and 23.
  for (std::size_t i = 0; i < 36; ++i) {
    Ch c = s[start + i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return ON_nil_uuid;
      continue;
    }
    // Lower- and upper-case digits are both accepted; a wide character outside the ASCII hex range
    // gives -1 and a nil result.
    int hi = hexValue(static_cast<int>(c));
    int lo = hexValue(static_cast<int>(s[start + i + 1]));
    if (hi < 0 || lo < 0) return ON_nil_uuid;
    bytes[b++] = static_cast<unsigned char>(hi * 16 + lo);
    ++i;
  }
  ON_UUID id;
  // The bytes are assembled big-endian, so "12345678-…" gives Data1 0x12345678 whatever the host
  // byte order.
  id.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
  id.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  id.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(id.Data4, bytes + 8, 8);
  return id;
}

std::string text(const ON_UUID& id) {
  char buf[40];
  // Always 36 characters plus the terminator, so the 40-byte buffer is never truncated.
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                id.Data4[7]);
  return buf;
}

}  // namespace

ON_UUID ON_UuidFromString(const char* s) { return parse(s); }
ON_UUID ON_UuidFromString(const wchar_t* s) { return parse(s); }

char* ON_UuidToString(const ON_UUID& id, char* s) {
  if (s == nullptr) return nullptr;
  std::string t = text(id);
  // Copies 37 bytes including the terminator, so the caller's buffer must hold at least 37 chars.
  std::memcpy(s, t.c_str(), t.size() + 1);
  return s;
}

wchar_t* ON_UuidToString(const ON_UUID& id, wchar_t* s) {
  if (s == nullptr) return nullptr;
  std::string t = text(id);
  // The loop runs to i == size so the terminator is widened too.
  for (std::size_t i = 0; i <= t.size(); ++i) s[i] = static_cast<wchar_t>(t.c_str()[i]);
  return s;
}

const ON_wString& ON_UuidToString(const ON_UUID& id, ON_wString& s) {
  s = ON_wString(text(id).c_str());
  return s;
}

bool ON_CreateUuid(ON_UUID& id) {
  // One engine per thread, seeded once from random_device, so concurrent calls need no lock.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uint64_t a = engine(), b = engine();
  std::memcpy(&id, &a, 8);
  std::memcpy(reinterpret_cast<char*>(&id) + 8, &b, 8);
  // Forces the version nibble to 4 and the top two bits of Data4[0] to binary 10. For example,
  // Data3 0xABCD becomes 0x4BCD and Data4[0] 0xFF becomes 0xBF.
  id.Data3 = static_cast<std::uint16_t>((id.Data3 & 0x0FFF) | 0x4000);
  id.Data4[0] = static_cast<std::uint8_t>((id.Data4[0] & 0x3F) | 0x80);
  return true;
}

ON_UUID ON_CreateId() {
  ON_UUID id;
  ON_CreateUuid(id);
  return id;
}

std::size_t std::hash<ON_UUID>::operator()(const ON_UUID& id) const noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, &id, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&id) + 8, 8);
  // Mixes both 8-byte halves so ids differing only in Data4 still hash apart.
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
}
