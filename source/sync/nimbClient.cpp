#include "nimbClient.h"

#include <cstring>
#include <cwchar>

#include "NimbPlugin.h"
#include "textConvert.h"

std::string NimbClient::getRenderVersion() {
  wchar_t buffer[32] = {};
  NimbGetRenderVersion(buffer, 32);
  // The library may fill the whole buffer without a terminator: never read past it.
  return wideToUtf8(std::wstring(buffer, wcsnlen(buffer, 32)));
}

std::string NimbClient::getCid() {
  char buffer[33] = {};
  NimbGetCid(buffer, 33);
  return std::string(buffer, strnlen(buffer, 33));
}
