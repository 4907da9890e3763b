// The HTTP POST under the Sensors Analytics upload: one libcurl transfer per poster, its
// response (status, body, headers) collected into an HttpPostResult.
//
// Threads: a poster is used by one thread at a time; postRequest builds its own, so any thread
// may call it.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

namespace sensors_analytics {

struct HttpPostResult {
  int status = -1;                             // the HTTP status; -1 when the transfer failed
  std::string body;                            // the response text, or the error text of a failed transfer
  std::map<std::string, std::string> headers;  // the response headers
};

// Stores one response header line in `result`: "name: value" (both trimmed, the first ":"
// splits) replaces the entry of that name; a line without ":" is stored, trimmed, as a name
// with the value "present" unless it is empty. Returns the line's length (all of it accepted).
std::size_t parseResponseHeader(const std::string& line, HttpPostResult& result);

class AnalyticsHttpPoster {
 public:
  // Times read from the handle after each transfer, in seconds.
  struct Timings {
    double nameLookup = 0, connect = 0, tlsHandshake = 0, preTransfer = 0, startTransfer = 0, total = 0, redirect = 0;
    long redirects = 0;
  };

  // A handle that cannot be created is reported on std::cerr; every transfer then fails.
  explicit AnalyticsHttpPoster(std::string baseUrl = {});
  ~AnalyticsHttpPoster();
  AnalyticsHttpPoster(const AnalyticsHttpPoster&) = delete;
  AnalyticsHttpPoster& operator=(const AnalyticsHttpPoster&) = delete;

  // The whole transfer's limit; 0 is none.
  void setTimeout(int seconds) { m_timeoutSeconds = seconds; }
  void setHeaders(std::map<std::string, std::string> headers) { m_headers = std::move(headers); }
  void setFollowRedirects(bool follow, int maximum = -1) {
    m_followRedirects = follow;
    m_maxRedirects = maximum;
  }
  // The PEM file of the authorities the server's certificate must chain to; empty for the
  // system's trusted authorities.
  void setCertificateAuthority(std::string file) { m_authorityFile = std::move(file); }
  // Makes the next transfer a POST of `body`, which must outlive perform.
  void setPostBody(const std::string& body);

  // Transfers to base URL + `url` over https only (peer and host verified); any other address
  // fails without a request. Resets the handle afterwards.
  HttpPostResult perform(const std::string& url);

  const Timings& timings() const { return m_timings; }

 private:
  CURL* m_handle = nullptr;
  std::string m_baseUrl;
  std::map<std::string, std::string> m_headers;
  int m_timeoutSeconds = 0;
  bool m_followRedirects = false;
  int m_maxRedirects = -1;
  bool m_noSignal = false;
  std::string m_authorityFile;
  Timings m_timings;
};

// A POST of `body` to `url` with a fresh poster: the timeout, the request headers and the
// trusted authorities (`authorityFile`, the system's when empty) as given.
HttpPostResult postRequest(const std::string& url, const std::string& body, int timeoutSeconds,
                           const std::map<std::string, std::string>& headers, const std::string& authorityFile = {});

}  // namespace sensors_analytics
