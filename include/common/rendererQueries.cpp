/*
 * Copies the renderer library's client id out of a 33-byte buffer.
 */
#include "rendererQueries.h"

#include <cstring>

#include "NimbPlugin.h"

std::string rendererClientId() {
  char buffer[33] = {};
  NimbGetCid(buffer, 33);
  return std::string(buffer, strnlen(buffer, 33));
}
