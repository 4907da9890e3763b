// The form body a batch of records is uploaded in: the batch text gzip-compressed, Base64- and
// percent-encoded into one field, "data_list=<encoded>&gzip=1". Pure functions, any thread.
#pragma once

#include <string>

namespace sensors_analytics {

// Deflate at level 9 with the gzip wrapper. False (and a line on std::cerr) when zlib fails.
bool gzipCompress(const std::string& input, std::string& output);
// Standard alphabet with "=" padding.
std::string base64Encode(const std::string& bytes);
// Letters, digits, "-", ".", "_" and "~" stay; every other byte becomes "%XX" (upper case).
std::string percentEncode(const std::string& text);
// The whole body; false when the compression failed.
bool buildPostBody(const std::string& batch, std::string& body);

}  // namespace sensors_analytics
