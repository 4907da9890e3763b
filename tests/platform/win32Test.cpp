// The win32 stand-in: language id from the locale, code-page conversion with the Windows
// size-query conventions, named mutexes across processes, module loading, the calling thread's id
// and name, and times between FILETIME, UTC and the local zone.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "scopedTimeZone.h"
#include "testSupport.h"
#include "win32Host.h"
#include "windows.h"

namespace {

// The child modes of this program (see main).
constexpr const char* kPrintLangId = "--print-langid";
constexpr const char* kHoldMutex = "--hold-mutex";  // NAME (ASCII): made, then held to the end

TEST(GetSystemDefaultLangID, FollowsTheProcessLocale) {
  struct Row {
    std::map<std::string, std::optional<std::string>> env;
    const char* langId;
  };
  const std::optional<std::string> unset;
  const Row rows[] = {
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "zh_CN.UTF-8"}}, "0x0804"},
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "zh_TW.UTF-8"}}, "0x0404"},
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "zh_SG.UTF-8"}}, "0x1004"},
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "en_US.UTF-8"}}, "0x0409"},
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "de_DE.UTF-8"}}, "0x0409"},
      {{{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", unset}}, "0x0409"},
      {{{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", unset}, {"LANG", "en_US.UTF-8"}}, "0x0804"},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", unset}, {"LANG", "zh_CN.UTF-8"}}, "0x0409"},
  };
  for (const auto& row : rows) {
    auto result = nimbtest::runProcess({nimbtest::selfPath(), kPrintLangId}, row.env);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(row.langId) + "\n")
        << "LANG=" << row.env.at("LANG").value_or("(unset)") << " LC_ALL=" << row.env.at("LC_ALL").value_or("(unset)");
  }
}

TEST(GetSystemDefaultLangID, HostSettingWins) {
  win32host::setSystemDefaultLangID(0x0804);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
  win32host::setSystemDefaultLangID(0);
  EXPECT_NE(GetSystemDefaultLangID(), 0);
}

TEST(CodePages, SizeQueryCountsTheTerminatorOnlyForLengthMinusOne) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE6\x9D\x90\xF0\x9F\x98\x80", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE6\x9D\x90\xF0\x9F\x98\x80", 8, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u6750\U0001F600", -1, nullptr, 0, nullptr, nullptr), 9);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u6750\U0001F600", 3, nullptr, 0, nullptr, nullptr), 8);

  wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 3), 3);
  EXPECT_EQ(std::wstring(wide), L"ab");
  char bytes[5] = "xxxx";
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u6750", 1, bytes, 4, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(bytes, 3), "\xE6\x9D\x90");
  EXPECT_EQ(bytes[3], 'x');  // nothing written past the converted text
}

TEST(CodePages, FailuresAnswerZeroWithTheWindowsError) {
  struct Row {
    const char* what;
    int result;
    DWORD error;
  };
  wchar_t small[2];
  char smallBytes[2];
  // Each call runs before its error is read, in the row's order.
  auto row = [](const char* what, int result) { return Row{what, result, GetLastError()}; };
  const Row rows[] = {
      row("buffer too small", MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2)),
      row("narrow buffer too small", WideCharToMultiByte(CP_UTF8, 0, L"\u6750", 1, smallBytes, 2, nullptr, nullptr)),
      row("length 0", MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0)),
      row("no input", MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, nullptr, 0)),
      row("unknown code page", MultiByteToWideChar(4242, 0, "abc", -1, nullptr, 0)),
      row("unknown code page, wide", WideCharToMultiByte(4242, 0, L"abc", -1, nullptr, 0, nullptr, nullptr)),
  };
  EXPECT_EQ(rows[0].error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(rows[1].error, ERROR_INSUFFICIENT_BUFFER);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(rows[i].error, ERROR_INVALID_PARAMETER) << rows[i].what;
  for (const auto& r : rows) EXPECT_EQ(r.result, 0) << r.what;
}

TEST(CodePages, InvalidUtf8BecomesReplacementCharacters) {
  wchar_t wide[8] = {};
  int n = MultiByteToWideChar(CP_UTF8, 0, "a\xFF\xE6\x9D", 4, wide, 8);
  EXPECT_EQ(std::wstring(wide, n), L"a\uFFFD\uFFFD");
}

// A unique name per run, so parallel test runs on this machine never meet.
std::wstring uniqueMutexName() {
  return L"nimb test mutex \u6750 " + std::to_wstring(::getpid()) + L" " +
         std::to_wstring(::testing::UnitTest::GetInstance()->random_seed());
}

TEST(NamedMutex, OtherProcessesSeeIt) {
  const std::wstring name = uniqueMutexName();
  ASSERT_FALSE(win32host::namedMutexExists(name));

  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    char byte = (h != nullptr && GetLastError() == ERROR_SUCCESS) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    [[maybe_unused]] auto got = ::read(release[0], &byte, 1);  // hold the mutex until the parent has looked
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');

  EXPECT_TRUE(win32host::namedMutexExists(name));
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(CloseHandle(mine));

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(win32host::namedMutexExists(name));  // gone with its last holder

  HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(win32host::namedMutexExists(name));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_FALSE(win32host::namedMutexExists(name));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// The names' files in a folder of the test's own: what the stand-in leaves there is seen.
class NamedMutexFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) saved = before;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved) {
      ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::size_t files() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++count;
    return count;
  }
  // Another process that makes the mutex and ends (exit) holding it; what CreateMutexW told it.
  std::string heldByAChild(const std::string& name) {
    return nimbtest::runProcess({nimbtest::selfPath(), kHoldMutex, name}, {{"XDG_RUNTIME_DIR", folder.path().string()}})
        .out;
  }

  nimbtest::TempDir folder;
  std::optional<std::string> saved;
};

// As on Windows, a name disappears with its last handle: the last close removes its file, and so
// does the end of a process whose handle was the last one; a handle still open elsewhere keeps it.
TEST_F(NamedMutexFiles, TheNameGoesWithItsLastHandle) {
  const std::string ascii = "nimb test mutex " + std::to_string(::getpid());
  const std::wstring name(ascii.begin(), ascii.end());
  HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(files(), 1u);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(win32host::namedMutexExists(name));
  EXPECT_EQ(files(), 1u);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_FALSE(win32host::namedMutexExists(name));
  EXPECT_EQ(files(), 0u);

  // Another process that ends holding the name.
  EXPECT_EQ(heldByAChild(ascii), "new\n");
  EXPECT_EQ(files(), 0u);
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(heldByAChild(ascii), "existing\n");
  EXPECT_TRUE(win32host::namedMutexExists(name));
  EXPECT_EQ(files(), 1u);

  // A child forked from this process shares its handle, and its end leaves the name alone.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) std::exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(win32host::namedMutexExists(name));
  EXPECT_EQ(files(), 1u);

  EXPECT_TRUE(CloseHandle(mine));
  EXPECT_EQ(files(), 0u);
}

TEST(NamedMutex, UnnamedMutexClosesCleanly) {
  HANDLE h = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(LoadLibrary, ExactPathOnlyAndBuiltinsByBareName) {
  // A bare name is never searched for on the system's library path.
  EXPECT_EQ(LoadLibraryW(L"libc.so.6"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(L"nowhere.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(L"/no/such/folder/statlib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  std::wstring path;
  for (char c : std::string(NIMB_TEST_MODULE)) path.push_back(static_cast<wchar_t>(c));
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "NimbGetCid"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));

  static int called = 0;
  win32host::registerBuiltinModule(L"Comctl32.dll", [](const char* name) -> FARPROC {
    if (std::strcmp(name, "InitCommonControlsEx") != 0) return nullptr;
    return [] { ++called; };
  });
  HMODULE builtin = LoadLibraryW(L"COMCTL32.DLL");
  ASSERT_NE(builtin, nullptr);
  FARPROC init = GetProcAddress(builtin, "InitCommonControlsEx");
  ASSERT_NE(init, nullptr);
  init();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(GetProcAddress(builtin, "Other"), nullptr);
  EXPECT_TRUE(FreeLibrary(builtin));
}

// kernel32.dll is in every process: found by GetModuleHandleW without loading, it hands out
// GetThreadDescription unless the host plays a Windows from before it existed.
TEST(LoadLibrary, Kernel32IsAlwaysThereAndHandsOutGetThreadDescription) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(GetModuleHandleW(L"KERNEL32.DLL"), kernel32);
  using Describe = HRESULT (*)(HANDLE, PWSTR*);
  const auto describe = reinterpret_cast<Describe>(GetProcAddress(kernel32, "GetThreadDescription"));
  ASSERT_EQ(describe, &GetThreadDescription);
  PWSTR text = nullptr;
  EXPECT_EQ(describe(GetCurrentThread(), &text), S_OK);
  LocalFree(text);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Its handle outlives a FreeLibrary, as a module loaded for the whole process does.
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_NE(GetProcAddress(kernel32, "GetThreadDescription"), nullptr);
  // LoadLibraryW finds the same module by name.
  HMODULE loaded = LoadLibraryW(L"Kernel32.dll");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetProcAddress(loaded, "GetThreadDescription"), reinterpret_cast<FARPROC>(&GetThreadDescription));
  EXPECT_TRUE(FreeLibrary(loaded));

  win32host::setThreadDescriptionExported(false);
  EXPECT_EQ(GetProcAddress(kernel32, "GetThreadDescription"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  win32host::setThreadDescriptionExported(true);
  EXPECT_EQ(GetProcAddress(kernel32, "GetThreadDescription"), reinterpret_cast<FARPROC>(&GetThreadDescription));

  // Only kernel32.dll is always there; no other module, loaded or not, is found without loading it.
  EXPECT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleW(L"/lib/kernel32.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
}

std::string fields(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u day %u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

FILETIME fileTime(std::uint64_t intervals) {
  return FILETIME{static_cast<DWORD>(intervals & 0xFFFFFFFFu), static_cast<DWORD>(intervals >> 32)};
}

// A FILETIME counts 100 ns from 1601 in UTC, up to below 2^63; the calendar fields carry the
// milliseconds and the day of the week (0: Sunday).
TEST(Times, FileTimeToSystemTimeGivesUtcFields) {
  constexpr std::uint64_t k1970 = 116444736000000000ull;
  struct Case {
    std::uint64_t intervals;
    const char* fields;
  };
  const Case cases[] = {
      {0, "1601-01-01 00:00:00.000 day 1"},
      {k1970, "1970-01-01 00:00:00.000 day 4"},
      {k1970 + 1700000000ull * 10000000 + 1239999, "2023-11-14 22:13:20.123 day 2"},
      {k1970 + 951868799ull * 10000000, "2000-02-29 23:59:59.000 day 2"},
      {(std::uint64_t{1} << 63) - 1, "30828-09-14 02:48:05.477 day 4"},
  };
  for (const Case& c : cases) {
    SYSTEMTIME utc{};
    const FILETIME file = fileTime(c.intervals);
    ASSERT_TRUE(FileTimeToSystemTime(&file, &utc)) << c.intervals;
    EXPECT_EQ(fields(utc), c.fields) << c.intervals;
  }
  const FILETIME tooLate = fileTime(std::uint64_t{1} << 63);
  SYSTEMTIME untouched{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &untouched));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, nullptr));
}

// The local fields come from the zone active now with its daylight saving of the date converted,
// not of today; an invalid date or a zone of the caller's is refused.
TEST(Times, SystemTimeToTzSpecificLocalTimeUsesTheActiveZoneOfThatDate) {
  struct Case {
    const char* zone;
    SYSTEMTIME utc;  // year, month, day of week (ignored), day, hour, minute, second, ms
    const char* local;
  };
  const Case cases[] = {
      {"UTC0", {2023, 11, 0, 14, 22, 13, 20, 123}, "2023-11-14 22:13:20.123 day 2"},
      {"CST-8", {2023, 11, 0, 14, 22, 13, 20, 5}, "2023-11-15 06:13:20.005 day 3"},
      {"EST5EDT,M3.2.0,M11.1.0", {2023, 1, 0, 1, 3, 0, 0, 0}, "2022-12-31 22:00:00.000 day 6"},
      {"EST5EDT,M3.2.0,M11.1.0", {2023, 6, 0, 29, 0, 53, 20, 0}, "2023-06-28 20:53:20.000 day 3"},
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 3, 0, 10, 6, 59, 59, 0}, "2024-03-10 01:59:59.000 day 0"},
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 3, 0, 10, 7, 0, 0, 0}, "2024-03-10 03:00:00.000 day 0"},
      {"NST3:30NDT,M3.2.0,M11.1.0", {2000, 2, 0, 29, 23, 59, 59, 999}, "2000-02-29 20:29:59.999 day 2"},
  };
  for (const Case& c : cases) {
    const nimbtest::ScopedTimeZone zone(c.zone);
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local)) << c.zone << " " << fields(c.utc);
    EXPECT_EQ(fields(local), c.local) << c.zone << " " << fields(c.utc);
  }
  const SYSTEMTIME refused[] = {
      {2023, 13, 0, 1, 0, 0, 0, 0},   {2023, 2, 0, 29, 0, 0, 0, 0},  {2023, 1, 0, 0, 0, 0, 0, 0},
      {2023, 1, 0, 1, 24, 0, 0, 0},   {2023, 1, 0, 1, 0, 60, 0, 0},  {2023, 1, 0, 1, 0, 0, 60, 0},
      {2023, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& utc : refused) {
    SYSTEMTIME local{};
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) << fields(utc);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << fields(utc);
  }
  const SYSTEMTIME utc{2023, 11, 0, 14, 22, 13, 20, 0};
  SYSTEMTIME local{};
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(reinterpret_cast<const TIME_ZONE_INFORMATION*>(&utc), &utc, &local));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Winsock, StartupAndCleanupPair) {
  WSADATA data;
  int before = win32host::winsockStartCount();
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(win32host::winsockStartCount(), before + 1);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(win32host::winsockStartCount(), before);
}

// Thread names as a pool would give its workers: UTF-8 of at most 15 bytes, and what
// GetThreadDescription answers for them.
struct ThreadName {
  const char* name;
  const wchar_t* description;
};
const ThreadName kThreadNames[] = {
    {"tfWorker-3", L"tfWorker-3"},
    {"\xE5\xB7\xA5\xE4\xBD\x9C\xE7\xBA\xBF", L"工作线"},
};

// A thread's name comes back through its pseudo handle as wide text the caller frees; its id is
// its own, not the id of the thread that started it.
TEST(CurrentThread, ItsDescriptionIsItsNameAndItsIdItsOwn) {
  for (const ThreadName& named : kThreadNames) {
    const DWORD starter = GetCurrentThreadId();
    HRESULT answer = E_FAIL;
    std::wstring description;
    DWORD id = starter;
    std::thread worker([&] {
      pthread_setname_np(pthread_self(), named.name);
      id = GetCurrentThreadId();
      PWSTR text = nullptr;
      answer = GetThreadDescription(GetCurrentThread(), &text);
      if (text != nullptr) description = text;
      EXPECT_EQ(LocalFree(text), nullptr);
    });
    worker.join();
    EXPECT_EQ(answer, S_OK) << named.name;
    EXPECT_EQ(description, named.description) << named.name;
    EXPECT_NE(id, starter) << named.name;
  }
  // No handle but the pseudo handle names a thread here.
  wchar_t stale[] = L"stale";
  PWSTR text = stale;
  EXPECT_EQ(GetThreadDescription(nullptr, &text), E_HANDLE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GetThreadDescription(GetCurrentThread(), nullptr), E_INVALIDARG);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kPrintLangId) == 0) {
    std::printf("0x%04X\n", GetSystemDefaultLangID());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kHoldMutex) == 0) {
    const std::string name = argv[2];
    HANDLE held = CreateMutexW(nullptr, FALSE, std::wstring(name.begin(), name.end()).c_str());
    if (held == nullptr) return 1;
    std::printf("%s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "existing" : "new");
    return 0;  // the handle stays open to the end of the process
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
