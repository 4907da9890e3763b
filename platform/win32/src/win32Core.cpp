#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "win32Host.h"
#include "win32Internal.h"
#include "windows.h"

namespace {

// Initialised while the library loads, which happens on the process's main thread before main()
// (every program that uses the stand-ins links this library): that thread is Rhino's
// user-interface thread.
const std::thread::id uiThreadId = std::this_thread::get_id();

thread_local DWORD lastError = 0;
std::atomic<LANGID> langOverride{0};
std::atomic<std::uint64_t> totalPhysicalOverride{0};

std::mutex& modulesMutex() {
  static std::mutex m;
  return m;
}

// A loaded module: either a dlopen handle or a built-in table. A pinned one is loaded for as long
// as the process lives (GetModuleHandleW's): FreeLibrary leaves it.
struct Module {
  void* dl = nullptr;
  win32host::ProcLookup builtin;
  bool pinned = false;
};

std::atomic<bool> threadDescriptionExported{true};

// What the stand-in's kernel32.dll hands out by name: only what callers look up at run time.
FARPROC kernel32Proc(const char* procName) {
  if (std::strcmp(procName, "GetThreadDescription") == 0 && threadDescriptionExported.load()) {
    return reinterpret_cast<FARPROC>(&GetThreadDescription);
  }
  return nullptr;
}

std::map<std::wstring, win32host::ProcLookup>& builtins() {
  static std::map<std::wstring, win32host::ProcLookup> table{{L"kernel32.dll", kernel32Proc}};
  return table;
}

std::string lowerAscii(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The named mutexes whose handles this process holds open. Windows closes every handle of a
// process when it ends, and a name disappears with its last handle: the same happens here at
// exit for the handles still open.
struct NamedHandles {
  std::mutex mutex;
  std::set<win32internal::KernelObject*> open;
};

NamedHandles& namedHandles() {
  static NamedHandles* handles = new NamedHandles();  // still there for the exit handler
  return *handles;
}

// Whether the name's path still leads to the file the handle holds open.
bool stillNamed(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Removes the name's file when this handle is the last one open anywhere: its lock, made
// exclusive here, is the only one, and the name still leads to its file. A process forked from
// the one that made the handle shares its lock and leaves the name alone. The handle's lock is
// not kept: it is being closed.
void releaseName(const win32internal::KernelObject& object) {
  if (object.fd < 0 || object.path.empty() || object.owner != ::getpid()) return;
  if (::flock(object.fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(object.fd, object.path)) {
    ::unlink(object.path.c_str());
  }
}

void releaseNamesAtExit() {
  std::lock_guard lock(namedHandles().mutex);
  for (const auto* object : namedHandles().open) releaseName(*object);
  namedHandles().open.clear();
}

LANGID langFromLocale() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* var : vars) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string loc = lowerAscii(v);
    if (loc.rfind("zh_cn", 0) == 0 || loc.rfind("zh-cn", 0) == 0 || loc.rfind("zh_hans", 0) == 0) return 0x0804;
    if (loc.rfind("zh_tw", 0) == 0) return 0x0404;
    if (loc.rfind("zh_sg", 0) == 0) return 0x1004;
    if (loc.rfind("zh_hk", 0) == 0) return 0x0C04;
    return 0x0409;
  }
  return 0x0409;
}

}  // namespace

extern "C" {

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

LANGID GetSystemDefaultLangID() {
  LANGID o = langOverride.load();
  if (o != 0) return o;
  static const LANGID fromLocale = langFromLocale();
  return fromLocale;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long available = ::sysconf(_SC_AVPHYS_PAGES);
  const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 0;
  std::uint64_t total = pages > 0 ? static_cast<std::uint64_t>(pages) * page : 0;
  std::uint64_t free = available > 0 ? static_cast<std::uint64_t>(available) * page : 0;
  if (const std::uint64_t o = totalPhysicalOverride.load(); o != 0) {
    free = total != 0 ? static_cast<std::uint64_t>(static_cast<double>(free) / static_cast<double>(total) * o) : o;
    total = o;
  }
  free = std::min(free, total);
  const DWORD length = status->dwLength;
  *status = MEMORYSTATUSEX{};
  status->dwLength = length;
  status->dwMemoryLoad = total != 0 ? static_cast<DWORD>(100 - free * 100 / total) : 0;
  status->ullTotalPhys = status->ullTotalPageFile = status->ullTotalVirtual = total;
  status->ullAvailPhys = status->ullAvailPageFile = status->ullAvailVirtual = free;
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, const wchar_t* name) {
  (void)initialOwner;
  auto object = std::make_unique<win32internal::KernelObject>();
  if (name == nullptr) {
    SetLastError(ERROR_SUCCESS);
    return object.release();
  }
  static const bool releasedAtExit = std::atexit(releaseNamesAtExit) == 0;
  (void)releasedAtExit;
  std::string path = win32host::mutexFolder() + "/nimb-mutex-" + win32internal::nameToFileName(name);
  bool existed = false;
  for (;;) {
    object->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (object->fd < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Every handle holds a shared lock on the name's file for as long as it is open, so the name
    // lives while any process holds it. Whoever gets the exclusive lock first saw no other holder.
    existed = ::flock(object->fd, LOCK_EX | LOCK_NB) != 0;
    ::flock(object->fd, LOCK_SH);
    // The last holder of the name may have removed its file meanwhile (it holds the exclusive lock
    // until it has): then this handle opens the name anew.
    if (stillNamed(object->fd, path)) break;
    ::close(object->fd);
  }
  object->path = std::move(path);
  object->owner = ::getpid();
  {
    std::lock_guard lock(namedHandles().mutex);
    namedHandles().open.insert(object.get());
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return object.release();
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_ptr<win32internal::KernelObject> object(static_cast<win32internal::KernelObject*>(handle));
  if (!object->path.empty()) {
    // A named mutex disappears with its last handle.
    std::lock_guard lock(namedHandles().mutex);
    namedHandles().open.erase(object.get());
    releaseName(*object);
  }
  if (object->fd >= 0) ::close(object->fd);
  return TRUE;
}

HMODULE LoadLibraryW(const wchar_t* fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring name(fileName);
  auto module = std::make_unique<Module>();
  if (name.find(L'/') == std::wstring::npos && name.find(L'\\') == std::wstring::npos) {
    std::lock_guard lock(modulesMutex());
    auto it = builtins().find(win32internal::lowerWide(name));
    if (it == builtins().end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    module->builtin = it->second;
  } else {
    std::string path = win32internal::wideToUtf8(name);
    module->dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->dl == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HMODULE>(module.release());
}

HMODULE GetModuleHandleW(const wchar_t* moduleName) {
  if (moduleName == nullptr || win32internal::lowerWide(moduleName) != L"kernel32.dll") {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  static Module kernel32{nullptr, kernel32Proc, true};
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HMODULE>(&kernel32);
}

HMODULE LoadLibraryExW(const wchar_t* fileName, HANDLE reserved, DWORD) {
  // Bare names already come only from the built-in table, which is what the system folder
  // holds here.
  if (reserved != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(fileName);
}

FARPROC GetProcAddress(HMODULE handle, const char* procName) {
  auto* module = reinterpret_cast<Module*>(handle);
  if (module == nullptr || procName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  FARPROC proc = nullptr;
  if (module->dl != nullptr) {
    proc = reinterpret_cast<FARPROC>(::dlsym(module->dl, procName));
  } else if (module->builtin) {
    proc = module->builtin(procName);
  }
  SetLastError(proc == nullptr ? ERROR_PROC_NOT_FOUND : ERROR_SUCCESS);
  return proc;
}

BOOL FreeLibrary(HMODULE handle) {
  auto* module = reinterpret_cast<Module*>(handle);
  if (module == nullptr) return FALSE;
  if (module->pinned) return TRUE;
  if (module->dl != nullptr) ::dlclose(module->dl);
  delete module;
  return TRUE;
}

}  // extern "C"

bool win32host::onUiThread() { return std::this_thread::get_id() == uiThreadId; }

void win32host::requireUiThread(const char* call) {
  if (onUiThread()) return;
  char name[32] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  // Numbered as GetCurrentThreadId numbers it, as the plug-in's own thread checks do.
  std::fprintf(stderr, "%s called on thread %lu (\"%s\"), not on the user-interface thread\n", call,
               static_cast<unsigned long>(::gettid()), name);
  std::fflush(stderr);
  std::abort();
}

extern "C" {

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

// Windows' pseudo handle of the current thread is (HANDLE)-2.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

HRESULT GetThreadDescription(HANDLE thread, PWSTR* description) {
  if (description == nullptr) return E_INVALIDARG;
  *description = nullptr;
  if (thread != GetCurrentThread()) return E_HANDLE;
  // Linux keeps at most 15 bytes of a thread's name; a thread never named carries the name of the
  // thread that started it.
  char name[16] = "";
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
  // With its terminator, so never 0: a name cut inside a character ends in U+FFFD.
  const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  auto* text = static_cast<wchar_t*>(std::calloc(static_cast<std::size_t>(length), sizeof(wchar_t)));
  if (text == nullptr) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_UTF8, 0, name, -1, text, length);
  *description = text;
  return S_OK;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
DWORD GetTickCount() { return static_cast<DWORD>(win32host::nowMs()); }

}  // extern "C"

namespace {
std::atomic<int> wsaCount{0};
std::atomic<unsigned short> wsaVersion{0};
}

extern "C" int WSAStartup(unsigned short versionRequested, LPWSADATA data) {
  if (data != nullptr) {
    std::memset(data, 0, sizeof(*data));
    data->wVersion = versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
  }
  wsaVersion = versionRequested;
  ++wsaCount;
  return 0;
}

extern "C" int WSACleanup() {
  if (wsaCount.load() <= 0) return -1;
  --wsaCount;
  return 0;
}

namespace win32host {

void setSystemDefaultLangID(LANGID id) { langOverride = id; }

void setTotalPhysicalMemory(std::uint64_t bytes) { totalPhysicalOverride = bytes; }

void registerBuiltinModule(const std::wstring& name, ProcLookup lookup) {
  std::lock_guard lock(modulesMutex());
  builtins()[win32internal::lowerWide(name)] = std::move(lookup);
}

void setThreadDescriptionExported(bool exported) { threadDescriptionExported = exported; }

std::string mutexFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && ::access(runtime, W_OK) == 0) return runtime;
  return "/tmp";
}

bool namedMutexExists(const std::wstring& name) {
  std::string path = mutexFolder() + "/nimb-mutex-" + win32internal::nameToFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int winsockStartCount() { return wsaCount.load(); }
unsigned short winsockVersionRequested() { return wsaVersion.load(); }

}  // namespace win32host
