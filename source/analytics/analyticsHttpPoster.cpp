/*
 * Sends one HTTPS POST through a libcurl easy handle and gathers the reply into an HttpPostResult.
 * An AnalyticsHttpPoster owns its handle; setters store the body, timeout, headers and authority
 * file, and perform joins the base address with the path, refuses anything that is not https,
 * applies certificate checks, collects the body and header lines through callbacks, records
 * transfer timings and resets the handle. postRequest runs that sequence once on a fresh poster
 * and turns a runtime_error into a result whose body holds its message.
 */
#include "analyticsHttpPoster.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "httpsTransfer.h"

namespace sensors_analytics {

namespace {

constexpr const char* kNoHandle = "Couldn't initialize curl handle";
constexpr const char* kNotHttps = "the server address is not an https address";

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Returning the full byte count tells libcurl the data was taken; any other number makes libcurl
// abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<HttpPostResult*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  return parseResponseHeader(std::string(data, size * count), *static_cast<HttpPostResult*>(user));
}

}  // namespace

std::size_t parseResponseHeader(const std::string& line, HttpPostResult& result) {
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    result.headers[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
  } else if (std::string name = trimmed(line); !name.empty()) {
    // A line without a colon, such as the status line "HTTP/1.1 200 OK", is recorded under its
    // whole text; a blank line trims to nothing and is skipped.
    result.headers[name] = "present";
  }
  return line.size();
}

AnalyticsHttpPoster::AnalyticsHttpPoster(std::string baseUrl) : m_baseUrl(std::move(baseUrl)) {
  initCurlOnce();
  m_handle = curl_easy_init();
  if (m_handle == nullptr) std::cerr << kNoHandle << std::endl;
}

AnalyticsHttpPoster::~AnalyticsHttpPoster() {
  if (m_handle != nullptr) curl_easy_cleanup(m_handle);
}

void AnalyticsHttpPoster::setPostBody(const std::string& body) {
  if (m_handle == nullptr) return;
  curl_easy_setopt(m_handle, CURLOPT_POST, 1L);
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl keeps this pointer, not a copy, so body must stay alive and unchanged until perform
  // has run.
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, body.c_str());
}

HttpPostResult AnalyticsHttpPoster::perform(const std::string& url) {
  HttpPostResult result;
  if (m_handle == nullptr) {
    result.body = kNoHandle;
    return result;
  }
  const std::string address = m_baseUrl + url;
  // The upload carries user identifiers and a cookie: it never goes out in plain text, and
  // never to a server whose certificate and name do not check out.
  if (!isHttpsAddress(address)) {
    result.body = kNotHttps;
    // Resetting drops the post options set earlier, so they do not carry into a later call on this
    // handle.
    curl_easy_reset(m_handle);
    return result;
  }

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerLines(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : m_headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headerLines.get(), line.c_str());
    if (grown == nullptr) throw std::runtime_error("out of memory for request headers");
    // After the first append the list head stays the same, so releasing before reset keeps reset
    // from freeing the list it is about to own; if an append fails, the list built so far is still
    // owned and freed.
    headerLines.release();
    headerLines.reset(grown);
  }

  CURL* h = m_handle;
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  requireVerifiedHttps(h, m_authorityFile);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &result);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, takeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &result);
  if (headerLines) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerLines.get());
  if (m_timeoutSeconds != 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(m_timeoutSeconds));
    // A timeout without signals keeps libcurl from using signal-based name-lookup timeouts, which
    // do not work reliably when several threads run.
    m_noSignal = true;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  }
  if (m_followRedirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(m_maxRedirects));
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // -1 marks a transfer that never got a response code; the body then holds libcurl's error
    // text.
    result.status = -1;
    result.body = curl_easy_strerror(rc);
  } else {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    result.status = static_cast<int>(code);
  }
  curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME, &m_timings.nameLookup);
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME, &m_timings.connect);
  curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME, &m_timings.tlsHandshake);
  curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME, &m_timings.preTransfer);
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME, &m_timings.startTransfer);
  curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &m_timings.total);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_TIME, &m_timings.redirect);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &m_timings.redirects);
  // The handle no longer points at this call's header lines, result or body.
  curl_easy_reset(h);
  return result;
}

HttpPostResult postRequest(const std::string& url, const std::string& body, int timeoutSeconds,
                           const std::map<std::string, std::string>& headers, const std::string& authorityFile) {
  try {
    AnalyticsHttpPoster poster;
    poster.setTimeout(timeoutSeconds);
    poster.setHeaders(headers);
    poster.setCertificateAuthority(authorityFile);
    poster.setPostBody(body);
    return poster.perform(url);
  } catch (const std::runtime_error& e) {
    std::cerr << e.what() << std::endl;
    HttpPostResult failed;
    failed.body = e.what();
    return failed;
  }
}

}  // namespace sensors_analytics
