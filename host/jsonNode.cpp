// Checked reads of the document file's values.
#include "jsonNode.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace rhinodocfile {
namespace {

// Numbers in refusals use the stream's default of six significant digits, so 0.1234567 shows as
// 0.123457.
std::string fmt(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// A value as a refusal shows it: a single value as written, an array or object by its type alone
// (it may be nested far too deep to write out).
std::string JsonNode::shown() const { return m_j.is_primitive() ? m_j.dump() : std::string(m_j.type_name()); }

// At the top level the path is empty and the message starts with "document". A node reached
// through objects[3] gives "objects[3]: ...".
void JsonNode::refuse(const std::string& what) const {
  throw std::runtime_error((m_path.empty() ? std::string("document") : m_path) + ": " + what);
}

// A key whose value is null counts as missing, so the keyed reads below return their fallback for
// it.
bool JsonNode::has(const char* key) const { return m_j.is_object() && m_j.contains(key) && !m_j.at(key).is_null(); }

// The child's path adds ".key", or is the bare key at the top level: "objects", then "objects[3]",
// then "objects[3].mesh".
JsonNode JsonNode::operator[](const char* key) const {
  if (!m_j.is_object()) refuse("must be an object");
  if (!has(key)) refuse(std::string("needs \"") + key + "\"");
  return JsonNode(m_j.at(key), m_path.empty() ? std::string(key) : m_path + "." + key);
}

// This checks no type. nlohmann's at throws for a non-array or an index out of range, so callers
// go through items, which has checked both.
JsonNode JsonNode::at(std::size_t i) const { return JsonNode(m_j.at(i), m_path + "[" + std::to_string(i) + "]"); }

std::vector<JsonNode> JsonNode::items(std::size_t least, std::size_t most) const {
  if (!m_j.is_array()) refuse("must be an array");
  if (m_j.size() < least || m_j.size() > most) {
    // The wanted count reads "3" when both bounds match, "at least 1" when only the lower one is
    // set, and "3 to 4" otherwise. Five items against 3 to 4 gives "needs 3 to 4 items, has 5".
    std::string want = least == most ? std::to_string(least)
                       : most == std::numeric_limits<std::size_t>::max()
                           ? "at least " + std::to_string(least)
                           : std::to_string(least) + " to " + std::to_string(most);
    refuse("needs " + want + " items, has " + std::to_string(m_j.size()));
  }
  std::vector<JsonNode> out;
  out.reserve(m_j.size());
  for (std::size_t i = 0; i < m_j.size(); ++i) out.push_back(at(i));
  return out;
}

// A key that is present but holds no array is still refused by items. Only a missing or null key
// gives the empty list.
std::vector<JsonNode> JsonNode::list(const char* key) const {
  return has(key) ? (*this)[key].items() : std::vector<JsonNode>();
}

// nlohmann does not count booleans or strings as numbers, so both are refused here.
double JsonNode::number() const {
  if (!m_j.is_number()) refuse("must be a number, is " + std::string(m_j.type_name()));
  double v = m_j.get<double>();
  // Only finite values pass, so no infinity or NaN reaches the conversions that callers make.
  if (!std::isfinite(v)) refuse("must be a finite number");
  return v;
}

double JsonNode::number(double least, double most) const {
  double v = number();
  if (v < least || v > most) refuse("must be from " + fmt(least) + " to " + fmt(most) + ", is " + fmt(v));
  return v;
}

// The bounds are the float range, so a value such as 1e300 is refused. It never reaches a
// double-to-float conversion, which the language leaves undefined outside that range.
float JsonNode::single() const {
  return static_cast<float>(number(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
}

int JsonNode::integer(long long least, long long most) const {
  // Whatever range the caller asks for, the value must fit the int it becomes.
  least = std::max<long long>(least, std::numeric_limits<int>::min());
  most = std::min<long long>(most, std::numeric_limits<int>::max());
  // Integers stored signed or unsigned both pass. A value written as 3.0 is stored as a float and
  // is refused.
  if (!m_j.is_number_integer()) refuse("must be a whole number, is " + shown());
  // Values above the largest long long arrive unsigned: compared as such, never cast down first.
  const bool within = m_j.is_number_unsigned()
                          ? most >= 0 && m_j.get<unsigned long long>() <= static_cast<unsigned long long>(most) &&
                                static_cast<long long>(m_j.get<unsigned long long>()) >= least
                          : m_j.get<long long>() >= least && m_j.get<long long>() <= most;
  // For example, 4294967296 with the range 0 to 255 fails the unsigned test at its first
  // comparison. It is refused as "must be a whole number from 0 to 255, is 4294967296".
  if (!within) {
    refuse("must be a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", is " +
           m_j.dump());
  }
  // The value now lies within the int range, so reading it as long long and narrowing it is exact
  // whether it was stored signed or unsigned.
  return static_cast<int>(m_j.get<long long>());
}

std::string JsonNode::string() const {
  if (!m_j.is_string()) refuse("must be a string, is " + std::string(m_j.type_name()));
  return m_j.get<std::string>();
}

bool JsonNode::boolean() const {
  if (!m_j.is_boolean()) refuse("must be true or false, is " + std::string(m_j.type_name()));
  return m_j.get<bool>();
}

// A present value of the wrong type or range is refused, not replaced by the fallback; only a
// missing or null key gives the fallback.
double JsonNode::number(const char* key, double fallback) const { return has(key) ? (*this)[key].number() : fallback; }

double JsonNode::number(const char* key, double fallback, double least, double most) const {
  return has(key) ? (*this)[key].number(least, most) : fallback;
}

int JsonNode::integer(const char* key, int fallback, long long least, long long most) const {
  return has(key) ? (*this)[key].integer(least, most) : fallback;
}

std::string JsonNode::string(const char* key, const std::string& fallback) const {
  return has(key) ? (*this)[key].string() : fallback;
}

bool JsonNode::boolean(const char* key, bool fallback) const { return has(key) ? (*this)[key].boolean() : fallback; }

}  // namespace rhinodocfile
