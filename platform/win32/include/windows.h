// Stand-in for the parts of the Windows API that the plug-in and its host call.
// Wide text is wchar_t (UTF-32 on Linux); the "ANSI code page" is the locale's code set.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using WORD = unsigned short;
using DWORD = unsigned int;
using UINT = unsigned int;
using INT = int;
using LONG = int;
using ULONG = unsigned int;
using LANGID = unsigned short;
using HRESULT = int;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using PWSTR = wchar_t*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;

using HANDLE = void*;
using HLOCAL = HANDLE;
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();
using LPSECURITY_ATTRIBUTES = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Code pages.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

// Errors.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

extern "C" {

DWORD GetLastError();
void SetLastError(DWORD error);

// 0x0804 when the process locale is Chinese (PRC), 0x0404 for Taiwan, 0x1004 for Singapore,
// 0x0C04 for Hong Kong, otherwise 0x0409. Read once on first use unless the host sets it.
LANGID GetSystemDefaultLangID();

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount, wchar_t* wide,
                        int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int wideCount, char* bytes,
                        int byteCount, const char* defaultChar, BOOL* usedDefaultChar);

// A named mutex that other processes on this machine see (a locked file under the runtime folder).
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name);
BOOL CloseHandle(HANDLE handle);

// A path holding a separator is opened with dlopen exactly as given; a bare module name is only
// looked up among the stand-in's built-in modules ("kernel32.dll" and those registered by the
// other stand-ins), never on a search path.
HMODULE LoadLibraryW(const wchar_t* fileName);
// A module every process has loaded, by its bare name: here "kernel32.dll" only (any case); its
// handle needs no FreeLibrary. Any other name answers null (ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleW(const wchar_t* moduleName);
// LoadLibraryW with search flags. LOAD_LIBRARY_SEARCH_SYSTEM32 takes a bare name from the
// system's modules only (here: the built-in modules); other flags behave as LoadLibraryW.
HMODULE LoadLibraryExW(const wchar_t* fileName, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);

// A moment in 100-nanosecond intervals since 1601-01-01 00:00 UTC, in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
// A moment as calendar fields: wMonth 1-12, wDayOfWeek 0 (Sunday) to 6, wDay 1-31.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
// A time zone other than the one active now is not offered here: declared for the signature only.
struct TIME_ZONE_INFORMATION;
// The same moment as UTC calendar fields. FALSE (ERROR_INVALID_PARAMETER) from 2^63 intervals
// on (after 30828-09-14), as on Windows.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// UTC calendar fields as local ones in the zone active now (`timeZone` null), with that zone's
// daylight saving of that date; wMilliseconds is kept and wDayOfWeek of the input ignored. Fields
// that name no moment (month 13, 30 February, ...) answer FALSE (ERROR_INVALID_PARAMETER); a
// given zone answers FALSE (ERROR_NOT_SUPPORTED).
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime);

// The machine's memory. Only `dwLength` (set by the caller to the structure's size), `dwMemoryLoad`,
// `ullTotalPhys` and `ullAvailPhys` are filled; the page-file and virtual fields answer the same
// as the physical ones.
struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  std::uint64_t ullTotalPhys;
  std::uint64_t ullAvailPhys;
  std::uint64_t ullTotalPageFile;
  std::uint64_t ullAvailPageFile;
  std::uint64_t ullTotalVirtual;
  std::uint64_t ullAvailVirtual;
  std::uint64_t ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
// FALSE (ERROR_INVALID_PARAMETER) when `dwLength` is not the structure's size.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);

// The calling thread's id as the system numbers its threads (unique among the live threads of
// the machine).
DWORD GetCurrentThreadId();
// The calling thread's pseudo handle: it names whichever thread uses it and needs no closing.
HANDLE GetCurrentThread();
// A copy of the thread's name, which the caller frees with LocalFree. Only the pseudo handle of
// GetCurrentThread names a thread here; any other handle answers E_HANDLE, a null `description`
// E_INVALIDARG (`*description` is null after a failure). Windows has it from Windows 10 version
// 1607 on; "kernel32.dll" hands it out through GetProcAddress.
HRESULT GetThreadDescription(HANDLE thread, PWSTR* description);
// Frees what GetThreadDescription handed out; null frees nothing. Answers null (success).
HLOCAL LocalFree(HLOCAL memory);
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

}  // extern "C"

#include "winsock2.h"
#include "winuser.h"
#include "shellapi.h"

// Timers and the message loop of the user-interface thread. The loop itself belongs to the
// host (win32host::pumpOnce); timers fire only from it, on the thread that runs it.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
extern "C" {
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
}
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Queues a message for the window; the user-interface loop delivers it to the window's
// procedure. Any thread. FALSE (ERROR_INVALID_WINDOW_HANDLE) when no such window exists; a
// message for a window destroyed before delivery is dropped.
extern "C" BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
