// The win32 stand-in's folder browser: answers from the host, paths bounded like Windows'.
#include <gtest/gtest.h>

#include "shlobj.h"
#include "win32HostFolders.h"

namespace {

// Queued answers are consumed one per SHBrowseForFolderW call, in order; once the queue is empty a
// call returns null, as a cancel does.
TEST(FolderBrowser, AnswersInOrderAndCancelsWhenNoneIsQueued) {
  win32host::clearShownFolderBrowsers();
  win32host::queueFolderAnswer(L"/opt/Nimb Render");
  // At 300 characters this is longer than MAX_PATH (260), so the browse succeeds but the path
  // cannot be copied out.
  win32host::queueFolderAnswer(std::wstring(300, L'x'));  // longer than MAX_PATH

  BROWSEINFOW info{};
  wchar_t display[MAX_PATH] = {};
  info.lpszTitle = L"Pick:";
  info.ulFlags = BIF_RETURNFSANCESTORS;
  info.pszDisplayName = display;
  PIDLIST_ABSOLUTE first = SHBrowseForFolderW(&info);
  ASSERT_NE(first, nullptr);
  wchar_t path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListW(first, path));
  EXPECT_STREQ(path, L"/opt/Nimb Render");
  // The display name receives only the last component of the path.
  EXPECT_STREQ(display, L"Nimb Render");

  PIDLIST_ABSOLUTE tooLong = SHBrowseForFolderW(&info);
  ASSERT_NE(tooLong, nullptr);
  // The copy fails and leaves an empty string rather than a truncated path.
  EXPECT_FALSE(SHGetPathFromIDListW(tooLong, path));
  EXPECT_STREQ(path, L"");

  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr) << "nothing queued: the user cancelled";
  // Each non-null result stays live until CoTaskMemFree; the cancelled call made none, so the
  // count is 2.
  EXPECT_EQ(win32host::liveItemIdLists(), 2);
  CoTaskMemFree(first);
  CoTaskMemFree(tooLong);
  EXPECT_EQ(win32host::liveItemIdLists(), 0);

  const auto shown = win32host::shownFolderBrowsers();
  // All three calls are recorded, including the cancelled one with its empty answer.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, L"Pick:");
  EXPECT_EQ(shown[0].flags, BIF_RETURNFSANCESTORS);
  EXPECT_EQ(shown[2].answer, L"");
}

}  // namespace
