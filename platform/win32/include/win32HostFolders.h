// Host controls for the folder browser of the win32 stand-in. The plug-in never calls these.
//
// Every browser shown is recorded. It is answered by the next queued folder; an empty answer, or
// none queued, is a cancel (the stand-in has no folder dialog of its own).
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace win32host {

struct ShownFolderBrowser {
  HWND owner = nullptr;
  std::wstring title;
  unsigned flags = 0;
  std::wstring answer;  // the folder chosen, empty for a cancel
};

void queueFolderAnswer(const std::wstring& folder);
void clearFolderAnswers();
std::vector<ShownFolderBrowser> shownFolderBrowsers();
void clearShownFolderBrowsers();
// Item-id lists handed out and not yet freed with CoTaskMemFree.
int liveItemIdLists();

}  // namespace win32host
