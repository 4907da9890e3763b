// The plug-in update check: one request to the maker's update service while the plug-in loads,
// the stored reply, and the one-time offer to download a newer version.
//
// Threads: postJsonAsync runs the transfer and its callback on a worker while the calling thread
// waits for both; everything else (and every read of updateReplyText) is user-interface thread
// only, after the request has returned, so the reply needs no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The body of the update reply; empty until a request ended without a transport error.
extern std::string updateReplyText;

struct UpdateInfo {
  std::string latestVersion;  // UTF-8
  std::string address;        // the download address
  bool canUpgrade = false;
  bool valid = false;
};

// What a finished POST hands its callback.
struct HttpResponse {
  long statusCode = 0;          // 0 when no HTTP reply arrived
  std::string text;             // the reply body
  bool transportError = false;  // time-out, refused connection, TLS failure, body too large, ...
  std::string errorMessage;
};

// The service address (scheme, host and optional port) when the "Update"/"ServiceAddress"
// setting of the application profile holds none. Only https addresses are ever asked.
constexpr const wchar_t* kDefaultUpdateService = L"https://api.nimbrender.com";
constexpr const char* kUpdatePath = "/fusion-api/upgrade/pluginUpdateAvailable";
// Reply bodies above this size end the transfer as a transport error.
constexpr std::size_t kMaxUpdateReplySize = 64 * 1024;
constexpr long kUpdateTimeoutMs = 2000;

// The address the request goes to: the configured service address and kUpdatePath.
std::string updateRequestUrl();

// The PEM file of the authorities the update service's certificate must chain to, from the
// "Update"/"CertificateAuthorityFile" setting; empty (the system's trusted authorities) when
// the setting holds none.
std::string updateCertificateAuthority();

// Posts the JSON object of `pairs` (value first, key second; a later pair overwrites an earlier
// one with the same key) to `url` with a 2000 ms limit for the whole transfer, then calls
// `callback` with the outcome. Returns when the callback has run. Only https addresses are
// posted to, with the server's certificate and host name verified against `authorityFile` (the
// system's authorities when empty); redirects stay on https. Any other address ends at once as
// a transport error.
void postJsonAsync(const std::string& url, const std::function<std::string(const HttpResponse&)>& callback,
                   const std::vector<std::pair<std::string, std::string>>& pairs,
                   const std::string& authorityFile = {});

// The completion callback of the update request: keeps the body unless the transfer failed.
std::string storeUpdateResponse(const HttpResponse& response);

// Asks the update service whether a newer plug-in exists and stores the reply. Called while the
// plug-in loads; returns within the transfer limit.
void requestUpdateInfo();

// The stored reply, read: valid only when it is JSON with "code" 0 and typed "data" members.
UpdateInfo parseUpdateInfo();

// The update prompt's text: the first "%s" of `format` becomes `latestVersion` (at most 64
// characters of it), the second `currentVersion`; nothing else of the format is read.
std::wstring formatUpdatePrompt(const std::wstring& format, const std::wstring& latestVersion,
                                const std::wstring& currentVersion);

// True for an absolute https URL with a host and without whitespace, quotes, backslashes or
// control characters: the only kind of address the plug-in hands to the shell.
bool isSafeDownloadAddress(const std::string& address);

// Opens a safe download address through the shell; returns true when the shell reports success.
// An unsafe address is not opened (a warning is logged) and counts as failure.
bool openDownloadAddress(const std::string& address);

// Offers the newer version when the stored reply announces one: a message box with OK and
// Cancel; OK opens the download address and sends the "management" event (GA alone). Returns
// true when the box was shown, whatever the answer.
bool promptUpdateOnce();
