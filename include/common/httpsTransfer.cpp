#include "httpsTransfer.h"

#include <cctype>
#include <memory>

void initCurlOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

bool isHttpsAddress(const std::string& url) {
  // The scheme is read from the text as given: libcurl would guess one for "host/path".
  static constexpr char kPrefix[] = "https://";
  if (url.size() < sizeof kPrefix - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
  }
  // The host is read by libcurl's own parser, so the address checked is the one it would use.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return false;
  const bool hasHost = *host != '\0';
  curl_free(host);
  return hasHost;
}

void requireVerifiedHttps(CURL* handle, const std::string& authorityFile) {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!authorityFile.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, authorityFile.c_str());
    // Only the named authorities: no folder of further ones from the system.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
}
