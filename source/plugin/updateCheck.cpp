/*
 * Runs the plug-in update check and acts on its reply. requestUpdateInfo posts pluginType, version
 * and cid as JSON to the configured https service on a worker thread and blocks until the callback
 * has run. storeUpdateResponse then keeps the body in updateReplyText. parseUpdateInfo turns that
 * text into UpdateInfo for promptUpdateOnce and the settings button. Any download address must
 * pass isSafeDownloadAddress before the shell sees it.
 */
#include "updateCheck.h"

#include <curl/curl.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "failureBoundary.h"
#include "httpsTransfer.h"
#include "nimbClient.h"
#include "nimbLiveSyncPlugIn.h"
#include "nimbLog.h"
#include "nimbReporter.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "nimbWxApp.h"
#include "rhinoSdk.h"
#include "textConvert.h"
#include "usageEvents.h"

// A later request that fails leaves the earlier body here, since storeUpdateResponse returns
// before assigning.
std::string updateReplyText;

namespace {

// A version longer than this is cut in the prompt: the reply comes from the network.
constexpr std::size_t kMaxShownVersion = 64;

// libcurl write callback: each call brings size*count bytes. For example, with 60 KiB held, a 5
// KiB chunk would make 65 KiB, over the 64 KiB cap, so 0 is returned.
std::size_t appendCapped(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  // Returning less than given ends the transfer with a write error: an oversized reply is
  // treated like a broken connection and never stored.
  if (body->size() + n > kMaxUpdateReplySize) return 0;
  body->append(data, n);
  return n;
}

// The https check comes before a handle is made; on any early return statusCode stays 0.
HttpResponse performPost(const std::string& url, const std::string& body, const std::string& authorityFile) {
  HttpResponse out;
  if (!isHttpsAddress(url)) {
    out.transportError = true;
    out.errorMessage = "not an https address";
    return out;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.transportError = true;
    out.errorMessage = "no transfer handle";
    return out;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "content-type: application/json"), curl_slist_free_all);
  std::string reply;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  requireVerifiedHttps(h, authorityFile);
  // Redirects are followed as a browser would, but never away from https.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Worker thread: no signals for the resolver's time-out.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kUpdateTimeoutMs);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // The explicit size keeps libcurl from measuring the body itself; the body string is the task's
  // own copy and outlives the transfer.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendCapped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    out.transportError = true;
    out.errorMessage = curl_easy_strerror(rc);
    return out;
  }
  // The HTTP status is recorded but not checked: a non-2xx body is still handed on, and
  // readReply's "code" test decides.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.statusCode);
  out.text = std::move(reply);
  return out;
}

// The reply rules shared by the prompt and the settings button.
UpdateInfo readReply(const std::string& text) {
  UpdateInfo info;
  try {
    // A parse error, a missing member or a wrong type throws, and the catch below turns it into a
    // default, invalid UpdateInfo.
    nlohmann::json reply = nlohmann::json::parse(text);
    const nlohmann::json& code = reply.at("code");
    // "code" must be a JSON number equal to 0; a string "0" is rejected.
    if (!code.is_number() || code != 0) return UpdateInfo{};
    const nlohmann::json& data = reply.at("data");
    info.canUpgrade = data.at("canUpgrade").get<bool>();
    info.address = data.at("address").get<std::string>();
    info.latestVersion = data.at("latestVersion").get<std::string>();
    info.valid = true;
  } catch (const std::exception&) {
    return UpdateInfo{};
  }
  return info;
}

}  // namespace

std::string updateRequestUrl() {
  std::wstring service = nimbMfcWinApp().GetProfileString(L"Update", L"ServiceAddress", kDefaultUpdateService);
  while (!service.empty() && service.back() == L'/') service.pop_back();
  return wideToUtf8(service) + kUpdatePath;
}

std::string updateCertificateAuthority() {
  return wideToUtf8(nimbMfcWinApp().GetProfileString(L"Update", L"CertificateAuthorityFile", L""));
}

void postJsonAsync(const std::string& url, const std::function<std::string(const HttpResponse&)>& callback,
                   const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& authorityFile) {
  initCurlOnce();
  nlohmann::json object = nlohmann::json::object();
  // Pairs hold the value first and the key second; a repeated key keeps the last value.
  for (const auto& [value, key] : pairs) object[key] = value;
  // Compact, keys sorted, non-ASCII as it is; bytes that are not UTF-8 are replaced rather
  // than failing the request.
  std::string body = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // url, callback and authorityFile are captured by reference; the wait below keeps the caller's
  // arguments alive until the task ends.
  auto task = std::async(std::launch::async, [&url, &callback, &authorityFile, body] {
    runGuarded(
        "Update request callback failed", [&] { callback(performPost(url, body, authorityFile)); },
        spdlog::level::warn);
  });
  // The calling thread is blocked for up to the transfer limit; the callback's return value is
  // dropped.
  task.wait();
}

std::string storeUpdateResponse(const HttpResponse& response) {
  if (response.transportError) {
    NIMB_LOG_DEBUG("Update check: no reply ({})", response.errorMessage);
    return {};
  }
  updateReplyText = response.text;
  return response.text;
}

void requestUpdateInfo() {
  std::vector<std::pair<std::string, std::string>> pairs{
      {"10", "pluginType"}, {kPlugInVersion, "version"}, {NimbClient::getCid(), "cid"}};
  postJsonAsync(updateRequestUrl(), storeUpdateResponse, pairs, updateCertificateAuthority());
}

UpdateInfo parseUpdateInfo() { return readReply(updateReplyText); }

std::wstring formatUpdatePrompt(const std::wstring& format, const std::wstring& latestVersion,
                                const std::wstring& currentVersion) {
  // No printf: the version comes from the network, and a fixed buffer would cut or lose it.
  const std::wstring shown = latestVersion.substr(0, kMaxShownVersion);
  const std::wstring* values[] = {&shown, &currentVersion};
  std::wstring text;
  std::size_t used = 0;
  std::size_t from = 0;
  // At most two "%s" are replaced. With "New %s, now %s (%s)", the third stays literal; with a
  // single "%s", only the latest version appears.
  while (used < 2) {
    std::size_t at = format.find(L"%s", from);
    if (at == std::wstring::npos) break;
    text.append(format, from, at - from);
    text += *values[used++];
    from = at + 2;
  }
  text.append(format, from, std::wstring::npos);
  return text;
}

bool isSafeDownloadAddress(const std::string& address) {
  if (!isHttpsAddress(address)) return false;
  for (unsigned char c : address) {
    // Rejects space and every control byte up to 0x20, DEL, both quotes, the backtick and the
    // backslash.
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`' || c == '\\') return false;
  }
  // The host is read here as well as by libcurl's parser, which is lenient about slashes
  // ("https:///x" names the host "x" to it).
  std::string authority = address.substr(8, address.find_first_of("/?#", 8) - 8);
  std::string host = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
  // The host is what follows the last '@'; an empty host, or one that is only a port such as
  // ":443", is refused.
  return !host.empty() && host[0] != ':';
}

bool openDownloadAddress(const std::string& address) {
  if (!isSafeDownloadAddress(address)) {
    NIMB_LOG_WARN("Update address not opened, it is not a plain https address: {}", address);
    return false;
  }
  // The address goes to explorer.exe as its argument; ShellExecute signals success with a value
  // above 32.
  HINSTANCE result = ShellExecuteA(nullptr, "open", "explorer.exe", address.c_str(), nullptr, SW_SHOW);
  return reinterpret_cast<std::intptr_t>(result) > 32;
}

bool promptUpdateOnce() {
  // Returns false with no stored reply, which leaves the Settings command to show its dialog
  // instead.
  if (updateReplyText.empty()) return false;
  UpdateInfo info = parseUpdateInfo();
  if (!info.valid || !info.canUpgrade) return false;

  std::wstring text =
      formatUpdatePrompt(txtUpdatePrompt, ansiToWide(info.latestVersion), ansiCharsToWide(kPlugInVersion, -1));
  if (RhinoMessageBox(text.c_str(), plugInDisplayName(), MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
    bool opened = openDownloadAddress(info.address);
    // Unlike the settings button, this event goes to the GA channel alone.
    NimbReporterGA event(usage_events::kManagement);
    event.addProperty(usage_events::kOperation, usage_events::kOpUpgrade);
    event.addProperty(usage_events::kResult, opened ? usage_events::kResultSuccess : usage_events::kResultFail);
  }
  return true;
}
