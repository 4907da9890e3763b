// The folder browser: recorded and answered from the host's queue.
#include <algorithm>
#include <cwchar>
#include <deque>
#include <mutex>
#include <set>

#include "shlobj.h"
#include "win32Host.h"
#include "win32HostFolders.h"

// Carries the chosen path. SHBrowseForFolderW allocates it, SHGetPathFromIDListW reads it, and
// CoTaskMemFree deletes it.
struct ITEMIDLIST {
  std::wstring path;
};

namespace {

// The queue of answers, the record of browsers shown, and the set of lists handed out and not yet
// freed, all under one mutex.
struct FolderState {
  std::mutex mutex;
  std::deque<std::wstring> answers;
  std::vector<win32host::ShownFolderBrowser> shown;
  std::set<const ITEMIDLIST*> live;
};

FolderState& folders() {
  static FolderState* state = new FolderState();
  return *state;
}

}  // namespace

extern "C" {

// Each call records a browser and uses up at most one queued answer. An empty queue or an empty
// queued path returns null, as if cancelled, but the browser is still recorded.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  win32host::requireUiThread("SHBrowseForFolderW");
  if (info == nullptr) return nullptr;
  auto& st = folders();
  std::lock_guard lock(st.mutex);
  win32host::ShownFolderBrowser shown;
  shown.owner = info->hwndOwner;
  shown.title = info->lpszTitle ? info->lpszTitle : L"";
  shown.flags = info->ulFlags;
  if (!st.answers.empty()) {
    shown.answer = st.answers.front();
    st.answers.pop_front();
  }
  st.shown.push_back(shown);
  if (shown.answer.empty()) return nullptr;
  if (info->pszDisplayName != nullptr) {
    // The display name is the last path element, cut to MAX_PATH characters.
    auto slash = shown.answer.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? shown.answer : shown.answer.substr(slash + 1);
    // Keeps at most MAX_PATH - 1 characters so that the terminator also fits.
    name.resize(std::min<std::size_t>(name.size(), MAX_PATH - 1));
    std::wmemcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
  }
  auto* list = new ITEMIDLIST{shown.answer};
  st.live.insert(list);
  return list;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
  if (path == nullptr) return FALSE;
  path[0] = L'\0';
  // A path of MAX_PATH or more characters fails and leaves the output as an empty string.
  if (list == nullptr || list->path.size() >= static_cast<std::size_t>(MAX_PATH)) return FALSE;
  std::wmemcpy(path, list->path.c_str(), list->path.size() + 1);
  return TRUE;
}

void CoTaskMemFree(void* memory) {
  if (memory == nullptr) return;
  auto& st = folders();
  std::lock_guard lock(st.mutex);
  auto* list = static_cast<ITEMIDLIST*>(memory);
  // Only lists this stand-in handed out are freed; anything else is a caller's error, left alone.
  if (st.live.erase(list) != 0) delete list;
}

}  // extern "C"

namespace win32host {

void queueFolderAnswer(const std::wstring& folder) {
  std::lock_guard lock(folders().mutex);
  folders().answers.push_back(folder);
}

void clearFolderAnswers() {
  std::lock_guard lock(folders().mutex);
  folders().answers.clear();
}

std::vector<ShownFolderBrowser> shownFolderBrowsers() {
  std::lock_guard lock(folders().mutex);
  return folders().shown;
}

void clearShownFolderBrowsers() {
  std::lock_guard lock(folders().mutex);
  folders().shown.clear();
}

// Counts lists handed out and not yet passed to CoTaskMemFree.
int liveItemIdLists() {
  std::lock_guard lock(folders().mutex);
  return static_cast<int>(folders().live.size());
}

}  // namespace win32host
