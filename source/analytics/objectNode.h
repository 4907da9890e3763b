// The typed property bag of the Sensors Analytics channel: one bag per reported event, and the
// nested parts of an event record. Texts are checked before they are stored; a refused value is
// reported on the standard error stream and leaves the bag as it was.
// A bag has no lock: it belongs to one reporter or record and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sensors_analytics::utils {

class ObjectNode;

// One typed value. Only the fields of its kind carry meaning; the others stay empty.
struct PropertyValue {
  enum Kind : int {
    kNumber = 0,    // double
    kInt = 1,       // signed 64-bit integer
    kString = 2,    // UTF-8 text
    kList = 3,      // list of texts
    kDateTime = 4,  // seconds since the epoch and milliseconds
    kBool = 5,
    kObject = 6,  // nested bag
    kNone = 7,
  };

  int kind = kNone;
  double number = 0.0;
  std::int64_t integer = 0;  // kInt, and the seconds of kDateTime
  bool boolean = false;
  int milliseconds = 0;
  std::string text;
  std::vector<std::string> list;
  std::unique_ptr<ObjectNode> object;  // kObject only

  PropertyValue() = default;
  PropertyValue(const PropertyValue& other);
  PropertyValue(PropertyValue&&) noexcept = default;
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue& operator=(PropertyValue&&) noexcept = default;
  ~PropertyValue();
};

// Keys are ordered by plain byte-wise comparison; a key occurs once and setting it again
// replaces its value, kind included.
class ObjectNode {
 public:
  using Map = std::map<std::string, PropertyValue>;

  ObjectNode() = default;
  ObjectNode(const ObjectNode& other) = default;
  // Clears this bag and copies every entry of the other; assigning a bag to itself does nothing.
  ObjectNode& operator=(const ObjectNode& other);
  virtual ~ObjectNode() = default;

  // Stored unchecked.
  virtual void setList(const std::string& key, const std::vector<std::string>& items);
  // A copy of the other bag's whole map.
  virtual void setObject(const std::string& key, const ObjectNode& value);

  void setBool(const std::string& key, bool value);
  void setInt64(const std::string& key, std::int64_t value);
  // Texts longer than kMaxStringBytes, or not valid UTF-8, are refused with a message on std::cerr.
  void setString(const std::string& key, const std::string& value);
  // A null pointer is refused with a message; any other text is checked as above.
  void setString(const std::string& key, const char* value);
  // Puts a value of any kind as it is, without checks (merging bags that were checked already).
  void setValue(const std::string& key, PropertyValue value);

  const Map& entries() const { return values; }
  // Null when the key is absent.
  const PropertyValue* find(const std::string& key) const;
  bool erase(const std::string& key);

  static constexpr std::size_t kMaxStringBytes = 8192;

 private:
  Map values;
};

// True when the text is UTF-8 without overlong forms, surrogates, code points above U+10FFFF or
// cut-off sequences, and without ASCII control characters other than tab, line feed and carriage
// return (DEL included). The empty text is valid.
bool isValidUtf8(const std::string& text);

}  // namespace sensors_analytics::utils

namespace sensors_analytics {

// The bag of one event's properties: an event property never holds a nested object, so
// setObject does nothing here.
class PropertiesNode : public utils::ObjectNode {
 public:
  using ObjectNode::ObjectNode;
  void setObject(const std::string& key, const utils::ObjectNode& value) override;
};

}  // namespace sensors_analytics
