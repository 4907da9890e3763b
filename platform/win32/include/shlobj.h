// Stand-in for the shell's folder browser (SHBrowseForFolderW) and the item-id lists it answers.
#pragma once

#include "windows.h"

// An item-id list: opaque; here it names one file-system folder.
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOW {
  HWND hwndOwner = nullptr;
  PCIDLIST_ABSOLUTE pidlRoot = nullptr;
  LPWSTR pszDisplayName = nullptr;  // receives the chosen item's display name (MAX_PATH characters)
  LPCWSTR lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr int MAX_PATH = 260;

extern "C" {
// Shows the folder browser. Null when the user cancelled; otherwise a list the caller frees with
// CoTaskMemFree. Recorded and answered by the host (win32HostFolders.h).
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// Writes the folder's path into path (MAX_PATH characters). FALSE, with an empty path, when the
// path does not fit or the list is null.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
void CoTaskMemFree(void* memory);
}
