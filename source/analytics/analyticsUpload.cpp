// The upload of record batches: the form body, and one POST of it with a 3-second limit.
#include "analyticsUpload.h"

#include <zlib.h>

#include <iostream>

#include "analyticsClient.h"
#include "analyticsHttpPoster.h"

namespace sensors_analytics {

namespace {
// Each deflate round gets this many more bytes of output space; a batch whose compressed form
// needs more takes further rounds.
constexpr std::size_t kOutputStep = 32768;
// The limit of each batch's whole upload transfer, passed to postRequest.
constexpr int kUploadTimeoutSeconds = 3;
}  // namespace

// Compresses all of input with Z_FINISH, growing output round by round until zlib reports the
// stream end; output is cleared first, so after a false it may hold a partial result.
bool gzipCompress(const std::string& input, std::string& output) {
  z_stream stream{};
  // Window bits 15 + 16: the gzip wrapper, which the server expects with "gzip=1".
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::cerr << "deflateInit2 failed while compressing." << std::endl;
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  output.clear();
  int rc = Z_OK;
  // Z_OK and Z_BUF_ERROR keep the loop going with another 32768 bytes of space; any other code
  // ends it.
  do {
    const std::size_t used = output.size();
    output.resize(used + kOutputStep);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
    stream.avail_out = static_cast<uInt>(kOutputStep);
    rc = deflate(&stream, Z_FINISH);
    // Shrinks output back to the bytes deflate wrote, so after the loop its size is the compressed
    // length.
    output.resize(used + kOutputStep - stream.avail_out);
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  if (rc != Z_STREAM_END) {
    std::cerr << "Exception during zlib compression: (" << rc << ") " << (stream.msg != nullptr ? stream.msg : "")
              << std::endl;
    deflateEnd(&stream);
    return false;
  }
  deflateEnd(&stream);
  return true;
}

// Encodes each group of 3 bytes as 4 characters; a final 1 or 2 bytes give 2 or 3 characters
// padded with "=" to 4, so "M" becomes "TQ==".
std::string base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Base64 output contains "+", "/" and "=", which a form body would misread, so "+" becomes "%2B"
// and "=" becomes "%3D".
std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool buildPostBody(const std::string& batch, std::string& body) {
  std::string compressed;
  if (!gzipCompress(batch, compressed)) return false;
  // The encoded text is percent-safe, so the only raw "=" and "&" are the form's own separators.
  body = "data_list=" + percentEncode(base64Encode(compressed)) + "&gzip=1";
  return true;
}

bool sendRecords(const std::string& serverUrl, const std::string& batch,
                 const std::map<std::string, std::string>& headers, const std::string& authorityFile) {
  std::string body;
  if (!buildPostBody(batch, body)) return false;
  const HttpPostResult result = postRequest(serverUrl, body, kUploadTimeoutSeconds, headers, authorityFile);
  // Only status 200 counts; any other status, or -1 from a failed transfer, logs the response or
  // error text.
  if (result.status == 200) return true;
  std::cerr << "SensorsAnalytics SDK send failed: " << result.body << std::endl;
  return false;
}

}  // namespace sensors_analytics
