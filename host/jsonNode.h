// Checked access to the values of the host's document file. A JsonNode is a value of the
// document together with the path that leads to it ("objects[3].mesh.faces[2]"), so that a
// refusal names the key and where it sits. Every read checks the value's type, the length of
// arrays and the range of numbers before the value is converted: the file comes from outside and
// must never reach a conversion that is undefined for it. A refusal is a std::runtime_error whose
// text is "<path>: <what is wrong>" ("document: ..." at the top level).
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace rhinodocfile {

class JsonNode {
 public:
  // The node refers to the value; the value must outlive it.
  JsonNode(const nlohmann::json& j, std::string path) : m_j(j), m_path(std::move(path)) {}

  const nlohmann::json& raw() const { return m_j; }
  const std::string& path() const { return m_path; }

  [[noreturn]] void refuse(const std::string& what) const;

  bool isObject() const { return m_j.is_object(); }
  bool isArray() const { return m_j.is_array(); }
  bool isString() const { return m_j.is_string(); }
  bool isNumber() const { return m_j.is_number(); }

  // Whether the object has the key with a value other than null.
  bool has(const char* key) const;
  // The value under a key the object must have.
  JsonNode operator[](const char* key) const;
  JsonNode at(std::size_t i) const;

  // The items of an array, of a length within [least, most].
  std::vector<JsonNode> items(std::size_t least = 0, std::size_t most = std::numeric_limits<std::size_t>::max()) const;
  // The items under an optional key (none when it is missing).
  std::vector<JsonNode> list(const char* key) const;

  // A finite number, within [least, most] when they are given.
  double number() const;
  double number(double least, double most) const;
  // A number stored in single precision.
  float single() const;
  // A whole number within [least, most], which must lie within the range of an int.
  int integer(long long least, long long most) const;
  std::string string() const;
  bool boolean() const;

  // The same under an optional key, the fallback when it is missing.
  double number(const char* key, double fallback) const;
  double number(const char* key, double fallback, double least, double most) const;
  int integer(const char* key, int fallback, long long least, long long most) const;
  std::string string(const char* key, const std::string& fallback) const;
  bool boolean(const char* key, bool fallback) const;

 private:
  std::string shown() const;

  const nlohmann::json& m_j;
  std::string m_path;
};

}  // namespace rhinodocfile
