// Stand-in for Winsock start-up: sockets are the system's own here, so start-up only counts.
#pragma once

#include <cstdint>

struct WSADATA {
  unsigned short wVersion;
  unsigned short wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

#define MAKEWORD(a, b) ((unsigned short)(((unsigned char)(a)) | ((unsigned short)((unsigned char)(b))) << 8))

extern "C" {
int WSAStartup(unsigned short versionRequested, LPWSADATA data);
int WSACleanup();
}
