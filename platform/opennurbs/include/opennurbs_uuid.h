#pragma once

#include <cstdint>
#include <functional>

class ON_wString;

struct ON_UUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using UUID = ON_UUID;
using GUID = ON_UUID;

extern const ON_UUID ON_nil_uuid;

bool operator==(const ON_UUID& a, const ON_UUID& b);
bool operator!=(const ON_UUID& a, const ON_UUID& b);
bool operator<(const ON_UUID& a, const ON_UUID& b);
bool ON_UuidIsNil(const ON_UUID& id);
bool ON_UuidIsNotNil(const ON_UUID& id);

// Reads "8-4-4-4-12" hexadecimal text, with or without braces; anything else gives ON_nil_uuid.
ON_UUID ON_UuidFromString(const char* s);
ON_UUID ON_UuidFromString(const wchar_t* s);
// Upper-case "8-4-4-4-12" text. The buffer forms need 37 characters.
char* ON_UuidToString(const ON_UUID& id, char* s);
wchar_t* ON_UuidToString(const ON_UUID& id, wchar_t* s);
const ON_wString& ON_UuidToString(const ON_UUID& id, ON_wString& s);
// A new random (version 4) id.
bool ON_CreateUuid(ON_UUID& id);
ON_UUID ON_CreateId();

template <>
struct std::hash<ON_UUID> {
  std::size_t operator()(const ON_UUID& id) const noexcept;
};
