// Text conversion between code pages and wide strings. Free of shared state: any thread.
// An empty input, or one the code page cannot convert at all, gives an empty result.
#pragma once

#include <string>

#include "windows.h"

// length -1: up to and without the terminating NUL.
std::wstring multiByteToWide(UINT codePage, const char* bytes, int length);
std::string wideToMultiByte(UINT codePage, const wchar_t* text, int length);

// The string forms pass the whole size, so embedded NUL characters are converted too.
std::wstring ansiToWide(const std::string& text);
std::wstring ansiCharsToWide(const char* text, int length);
std::wstring utf8ToWide(const std::string& text);
std::wstring utf8CharsToWide(const char* text, int length);
std::string wideToUtf8(const std::wstring& text);
