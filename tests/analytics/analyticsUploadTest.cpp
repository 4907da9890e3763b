// The Sensors Analytics upload against a loopback https server that decodes what it receives:
// the form body's encodings, the POST with its headers and response headers, what a failed or
// timed-out batch leaves in the queue, and the addresses an upload may go to.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "analyticsClient.h"
#include "analyticsHttpPoster.h"
#include "analyticsUpload.h"
#include "loopbackHttpServer.h"
#include "sensorsAnalytics.h"

using namespace sensors_analytics;
using nimbtest::LoopbackHttpServer;
using nimbtest::TestCertificates;
using nimbtest::TlsIdentity;

namespace {

// ---- what the server does with a body: undo the three encodings ----

std::string percentDecode(const std::string& text) {
  // Each '%' with two more characters after it becomes the byte of those two hex digits, so "%41"
  // gives 'A'; a '%' in the last two positions is copied as is, and a non-hex pair makes stoi
  // throw.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each character adds 6 bits, and whenever 8 or more are held the top byte is emitted; for "Zg==",
// Z=25 and g=32 give 1632 with 12 bits, 1632>>4 is 102, 'f', and the 4 leftover bits are dropped.
// Decoding stops at the first '='.
std::string base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t v = alphabet.find(c);
    if (v == std::string::npos) throw std::runtime_error("not Base64");
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

std::string gunzip(const std::string& data) {
  z_stream s{};
  // Window bits 31 (15 plus 16) make zlib accept only a gzip wrapper, not a raw or zlib stream.
  if (inflateInit2(&s, 31) != Z_OK) throw std::runtime_error("inflateInit2");
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int rc = Z_OK;
  // inflate returns Z_OK while it makes progress, so the loop ends on Z_STREAM_END or an error;
  // truncated input ends with an error and throws below.
  while (rc == Z_OK) {
    char chunk[4096];
    s.next_out = reinterpret_cast<Bytef*>(chunk);
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - s.avail_out);
  }
  inflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("not a whole gzip stream");
  return out;
}

// The batch text a form body carries.
std::string decodeBody(const std::string& body) {
  // The body must be exactly data_list=<field>&gzip=1, with nothing before the prefix or after the
  // suffix.
  const std::string prefix = "data_list=";
  const std::string suffix = "&gzip=1";
  if (body.rfind(prefix, 0) != 0 || body.size() < prefix.size() + suffix.size() ||
      body.compare(body.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw std::runtime_error("not a data_list form: " + body);
  const std::string field = body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
  // Only unreserved characters and '%' may appear, so a '+', '/' or '=' from Base64 left unencoded
  // fails here.
  if (field.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") !=
      std::string::npos)
    throw std::runtime_error("unencoded byte in the field");
  // The decoders run in the reverse order of the encodings: percent, then Base64, then gzip.
  return gunzip(base64Decode(percentDecode(field)));
}

std::string headerOf(const std::string& request, const std::string& name) {
  // Starting the key with CRLF skips the request line and matches a header only at the start of a
  // line; the first match wins, and "(absent)" differs from an empty value.
  const std::string key = "\r\n" + name + ": ";
  std::size_t at = request.find(key);
  if (at == std::string::npos) return "(absent)";
  at += key.size();
  // If no CRLF follows, the length wraps to a huge value and substr takes the rest of the request.
  return request.substr(at, request.find("\r\n", at) - at);
}

// ---- the encodings ----

TEST(UploadBody, EncodingsFollowTheirStandards) {
  struct Row {
    std::string got, want;
  };
  // The Base64 rows cover no, one and two '=' of padding and output that uses '+' and '/'; the
  // percent rows show unreserved bytes passing and every other byte becoming %XX with uppercase
  // hex.
  const Row rows[] = {
      {base64Encode(""), ""},
      {base64Encode("f"), "Zg=="},
      {base64Encode("fo"), "Zm8="},
      {base64Encode("foo"), "Zm9v"},
      {base64Encode("foobar"), "Zm9vYmFy"},
      {base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/"},
      {base64Encode(std::string("\0\0", 2)), "AAA="},
      {percentEncode("AZaz09-._~"), "AZaz09-._~"},
      {percentEncode("+/= &%"), "%2B%2F%3D%20%26%25"},
      {percentEncode(std::string("\x00\x7F\xE4\xFF", 4)), "%00%7F%E4%FF"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want);
}

TEST(UploadBody, GzipRoundTripsAcrossOutputSteps) {
  std::string large;
  // Unsigned multiplication wraps, giving varied digit strings so the data does not compress down
  // to a single output step; the loop stops at 300000 bytes or more.
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i * 2654435761u) + ",";
  for (const std::string& input : {std::string(), std::string("[{\"a\":1}]"), large}) {
    std::string packed;
    ASSERT_TRUE(gzipCompress(input, packed));
    // A gzip stream is at least 10 bytes of header, even for empty input.
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1Fu) << "gzip wrapper";
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8Bu);
    EXPECT_EQ(gunzip(packed), input);
  }
  std::string body;
  ASSERT_TRUE(buildPostBody(large, body));
  // Base64 and percent-encoding make the body larger than the compressed data, so this bound is on
  // the encoded form.
  EXPECT_GT(body.size(), 32768u * 2) << "more than one output step of compressed data";
  EXPECT_EQ(decodeBody(body), large);
}

// ---- response headers ----

TEST(ResponseHeaders, LinesAreSplitAtTheFirstColonAndTrimmed) {
  HttpPostResult r;
  const std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n",
                                          "Content-Type: text/html\r\n",
                                          "  X-Spaced :  two words \t\r\n",
                                          "Location: https://host:8443/a?b=c:d\r\n",
                                          "X-Empty:\r\n",
                                          "X-Twice: 1\r\n",
                                          "X-Twice: 2\r\n",
                                          "  \r\n",
                                          "\r\n"};
  // Returning the full line length is how a libcurl header callback accepts the data; any other
  // value aborts the transfer.
  for (const std::string& line : lines) EXPECT_EQ(parseResponseHeader(line, r), line.size()) << line;
  // The status line has no colon and is kept as a key with "present"; keys and values are trimmed
  // of spaces and tabs, the split is at the first colon so the Location port survives, a repeated
  // header keeps its last value, and blank lines add nothing.
  const std::map<std::string, std::string> want = {{"HTTP/1.1 200 OK", "present"},
                                                   {"Content-Type", "text/html"},
                                                   {"X-Spaced", "two words"},
                                                   {"Location", "https://host:8443/a?b=c:d"},
                                                   {"X-Empty", ""},
                                                   {"X-Twice", "2"}};
  EXPECT_EQ(r.headers, want);
}

// ---- the upload ----

class UploadTest : public testing::Test {
 protected:
  // Each test gets a queue limit, a cookie and the certificate authority that signs the loopback
  // server, so https verification succeeds unless a test changes it.
  void SetUp() override {
    queue.maximum = 10;
    queue.cookie = "sid=s3cret";
    queue.certificateAuthorityFile = TestCertificates::authority();
  }
  void queueRecords(std::initializer_list<const char*> records) {
    for (const char* r : records) queue.records.push_back(r);
  }
  // Copies the records while holding queue.queueLock, so each check works on a snapshot.
  std::deque<std::string> records() {
    std::lock_guard lock(queue.queueLock);
    return queue.records;
  }
  AnalyticsRecordQueue queue;
};

TEST_F(UploadTest, BatchArrivesByteForByteWithTheCookieAndEmptiesTheQueue) {
  // The canned answer is status, body and extra response header lines.
  LoopbackHttpServer server({200, "{\"code\":0}", "X-Trace:   t-1  \r\n"}, TlsIdentity::loopback());
  queue.serverUrl = server.url("/sa?project=default");
  // Bytes that JSON, Base64 and percent-encoding each treat specially.
  queueRecords({R"({"a":"x+y/z=="})", R"({"b":"%41 & é"})", R"({"c":"\u0007"})"});

  testing::internal::CaptureStderr();
  // The second argument bounds how many records one POST carries; the server-error test passes 2
  // and gets a two-record batch.
  EXPECT_TRUE(flushRecords(queue, 30, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(records().empty());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /sa?project=default HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(headerOf(requests[0], "Cookie"), "sid=s3cret");
  EXPECT_EQ(headerOf(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
  // Records are joined with commas inside brackets and arrive byte for byte, including the '+',
  // '%', '&' and non-ASCII bytes.
  EXPECT_EQ(decodeBody(LoopbackHttpServer::bodyOf(requests[0])), R"([{"a":"x+y/z=="},{"b":"%41 & é"},{"c":"\u0007"}])");
}

TEST_F(UploadTest, PostRequestCollectsStatusBodyAndHeaders) {
  LoopbackHttpServer server({201, "made", "X-Trace:   t-1  \r\n"}, TlsIdentity::loopback());
  HttpPostResult r = postRequest(server.url("/p"), "k=v", 3, {{"X-Mine", "1"}}, TestCertificates::authority());
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "made");
  EXPECT_EQ(r.headers["X-Trace"], "t-1");
  EXPECT_EQ(r.headers["HTTP/1.1 201 Canned"], "present") << "the status line has no colon";
  // 4 is the length of "made".
  EXPECT_EQ(r.headers["Content-Length"], "4");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(headerOf(requests[0], "X-Mine"), "1");
  EXPECT_EQ(LoopbackHttpServer::bodyOf(requests[0]), "k=v");
}

TEST_F(UploadTest, ServerErrorKeepsTheBatchQueuedInOrder) {
  LoopbackHttpServer server({500, "overloaded"}, TlsIdentity::loopback());
  queue.serverUrl = server.url("/sa");
  queueRecords({"{\"1\"}", "{\"2\"}", "{\"3\"}"});

  testing::internal::CaptureStderr();
  // Only one request is made, so a failed batch ends the flush and the third record is never
  // tried.
  EXPECT_FALSE(flushRecords(queue, 2, false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SensorsAnalytics SDK send failed: overloaded\n");
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << "the cookie is never printed";
  // The failed batch goes back in front of the remaining record, in its first order.
  EXPECT_EQ(records(), (std::deque<std::string>{"{\"1\"}", "{\"2\"}", "{\"3\"}"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(decodeBody(LoopbackHttpServer::bodyOf(server.requests()[0])), "[{\"1\"},{\"2\"}]");
}

TEST_F(UploadTest, FailedBatchIsDroppedWhenTheQueueRefilledMeanwhile) {
  // With a maximum of 3, the server's callback fills the queue while the request is out, leaving
  // no room to put the two failed records back.
  queue.maximum = 3;
  // While the batch is out, new events fill the queue to its maximum.
  LoopbackHttpServer server({503, "busy", "",
                             [this](const std::string&) {
                               // The callback runs when the server receives the request, before it
                               // answers 503.
                               for (const char* r : {"{\"n1\"}", "{\"n2\"}", "{\"n3\"}"}) {
                                 utils::ObjectNode record;
                                 record.setString("n", r);
                                 addRecord(queue, record);
                               }
                             }},
                            TlsIdentity::loopback());
  queue.serverUrl = server.url("/sa");
  queueRecords({"{\"1\"}", "{\"2\"}"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flushRecords(queue, 30, false));
  testing::internal::GetCapturedStderr();
  auto left = records();
  ASSERT_EQ(left.size(), 3u);
  // Only the three new records remain, each in the form addRecord gives a one-string bag.
  for (const std::string& r : left) EXPECT_EQ(r.rfind("{\"n\":", 0), 0u) << r;
}

TEST_F(UploadTest, FlushSendsBatchesOfThirtyUntilTheQueueIsEmpty) {
  LoopbackHttpServer server({200, "ok"}, TlsIdentity::loopback());
  queue.serverUrl = server.url("/sa");
  queue.maximum = 100;
  // 31 records with a batch of 30: the first POST carries 0 to 29 and the second carries only 30.
  for (int i = 0; i < 31; ++i) queue.records.push_back("{\"i\":" + std::to_string(i) + "}");
  AnalyticsClient owner;
  owner.queue = &queue;
  sensors_analytics::client = &owner;
  const bool flushed = flush();
  // Cleared at once so no later test finds a global pointer to this stack object.
  sensors_analytics::client = nullptr;

  EXPECT_TRUE(flushed);
  EXPECT_TRUE(records().empty());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(decodeBody(LoopbackHttpServer::bodyOf(requests[1])), "[{\"i\":30}]");
  std::string first = decodeBody(LoopbackHttpServer::bodyOf(requests[0]));
  EXPECT_EQ(first.rfind("[{\"i\":0},{\"i\":1},", 0), 0u);
  EXPECT_NE(first.find(",{\"i\":29}]"), std::string::npos);
}

TEST_F(UploadTest, ServerThatNeverAnswersFailsAtTheThreeSecondLimit) {
  // The silent server accepts the connection and reads the request but never answers.
  auto server = LoopbackHttpServer::silent(TlsIdentity::loopback());
  queue.serverUrl = server->url("/sa");
  queueRecords({"{\"1\"}"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flushRecords(queue, 30, false));
  // The transfer's own limit ended it, not a broken connection.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("SensorsAnalytics SDK send failed: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "\n");
  // The request did arrive, so the failure comes from waiting for the reply.
  EXPECT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(records(), (std::deque<std::string>{"{\"1\"}"}));
}

TEST_F(UploadTest, RefusedConnectionFailsAtOnceWithStatusMinusOne) {
  // Nothing listens on closedPort, so the connection is refused before any TLS.
  HttpPostResult r = postRequest("https://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/sa", "x",
                                 3, {}, TestCertificates::authority());
  EXPECT_EQ(r.status, -1);
  // On a transport failure the body carries curl's error text in place of a server reply.
  EXPECT_EQ(r.body, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

TEST_F(UploadTest, OnlyVerifiedHttpsServersGetTheBatch) {
  LoopbackHttpServer plain({200, "ok"});
  const std::string port = std::to_string(plain.port());
  // An uppercase scheme, a non-https scheme, a missing scheme and an empty address are all refused
  // before anything is sent.
  for (const std::string& address :
       {"http://127.0.0.1:" + port + "/sa", "http://localhost:" + port + "/sa", "HTTP://127.0.0.1:" + port,
        "ftp://127.0.0.1:" + port, "127.0.0.1:" + port + "/sa", std::string()}) {
    queue.serverUrl = address;
    queue.records = {"{\"1\"}"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(flushRecords(queue, 30, false)) << address;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SensorsAnalytics SDK send failed: the server address is not an https address\n")
        << address;
  }
  EXPECT_TRUE(plain.requests().empty());

  // https, but to servers whose certificate does not check out.
  struct Untrusted {
    TlsIdentity identity;
    std::string authority;
  };
  // The three cases are: no authority file, an authority that did not sign the certificate, and a
  // certificate issued for another host.
  for (const Untrusted& u :
       {Untrusted{TlsIdentity::loopback(), ""}, Untrusted{TlsIdentity::loopback(), TestCertificates::stranger()},
        Untrusted{TlsIdentity::otherHost(), TestCertificates::authority()}}) {
    LoopbackHttpServer server({200, "ok"}, u.identity);
    queue.serverUrl = server.url("/sa");
    queue.certificateAuthorityFile = u.authority;
    queue.records = {"{\"1\"}"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(flushRecords(queue, 30, false));
    testing::internal::GetCapturedStderr();
    // Waiting for the connection shows the client did reach the server, so the empty request list
    // means verification stopped it, not that it never connected.
    ASSERT_TRUE(server.waitForConnections(1));
    EXPECT_TRUE(server.requests().empty()) << u.identity.certificateFile << " " << u.authority;
  }
}

}  // namespace
