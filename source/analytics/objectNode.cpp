/*
 * Implements deep copying of typed property values, the bag's setters and the UTF-8 check that
 * guards text values. Each setter builds a fresh PropertyValue of one kind and moves it into the
 * map, so a key set again loses its old kind and fields. Copying a bag copies every value, with a
 * nested bag cloned rather than shared; in the event bag, setObject does nothing.
 */
#include "objectNode.h"

#include <iostream>

namespace sensors_analytics::utils {

PropertyValue::PropertyValue(const PropertyValue& other)
    : kind(other.kind),
      number(other.number),
      integer(other.integer),
      boolean(other.boolean),
      milliseconds(other.milliseconds),
      text(other.text),
      list(other.list),
      object(other.object ? std::make_unique<ObjectNode>(*other.object) : nullptr) {}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this != &other) {
    // Copying into a local first leaves this value unchanged if the copy throws; the move that
    // follows cannot throw.
    PropertyValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PropertyValue::~PropertyValue() = default;

ObjectNode& ObjectNode::operator=(const ObjectNode& other) {
  if (this != &other) values = other.values;
  return *this;
}

void ObjectNode::setList(const std::string& key, const std::vector<std::string>& items) {
  PropertyValue v;
  v.kind = PropertyValue::kList;
  v.list = items;
  values[key] = std::move(v);
}

void ObjectNode::setObject(const std::string& key, const ObjectNode& value) {
  PropertyValue v;
  v.kind = PropertyValue::kObject;
  // Copy first: the other bag may be this one, or hold the entry about to be replaced.
  v.object = std::make_unique<ObjectNode>(value);
  values[key] = std::move(v);
}

void ObjectNode::setBool(const std::string& key, bool value) {
  PropertyValue v;
  v.kind = PropertyValue::kBool;
  v.boolean = value;
  values[key] = std::move(v);
}

void ObjectNode::setInt64(const std::string& key, std::int64_t value) {
  PropertyValue v;
  v.kind = PropertyValue::kInt;
  v.integer = value;
  values[key] = std::move(v);
}

void ObjectNode::setString(const std::string& key, const std::string& value) {
  // The limit counts bytes, not characters: 8192 bytes pass, 8193 are refused.
  if (value.size() > kMaxStringBytes) {
    std::cerr << "String property '" << key << "' is too long, value: " << value << std::endl;
    return;
  }
  if (!isValidUtf8(value)) {
    std::cerr << "String property '" << key << "' is not valid UTF-8 string, value: " << value << std::endl;
    return;
  }
  PropertyValue v;
  v.kind = PropertyValue::kString;
  v.text = value;
  values[key] = std::move(v);
}

void ObjectNode::setString(const std::string& key, const char* value) {
  if (value == nullptr) {
    std::cerr << "String property '" << key << "' value is NULL" << std::endl;
    return;
  }
  setString(key, std::string(value));
}

void ObjectNode::setValue(const std::string& key, PropertyValue value) { values[key] = std::move(value); }

const PropertyValue* ObjectNode::find(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

bool ObjectNode::erase(const std::string& key) { return values.erase(key) > 0; }

// Walks one sequence at a time, checking each continuation byte against the range its lead byte
// allows; a sequence cut off by the end fails because inRange tests the index first.
bool isValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto inRange = [&](std::size_t at, unsigned char lo, unsigned char hi) {
    return at < n && p[at] >= lo && p[at] <= hi;
  };
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if ((c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D) {
        ++i;
        continue;
      }
      return false;
    }
    // C0 and C1 are never accepted as lead bytes, since any two-byte form from them would be
    // overlong.
    if (c >= 0xC2 && c <= 0xDF) {
      if (!inRange(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      unsigned char lo = 0x80, hi = 0xBF;
      // E0 needs A0 or more to exclude overlong forms; ED stops at 9F to exclude surrogates, so ED
      // A0 80 is refused.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (!inRange(i + 1, lo, hi) || !inRange(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      unsigned char lo = 0x80, hi = 0xBF;
      // F0 needs 90 or more to exclude overlong forms and F4 stops at 8F, keeping code points at
      // or below U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
      if (!inRange(i + 1, lo, hi) || !inRange(i + 2, 0x80, 0xBF) || !inRange(i + 3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      // Lone continuation bytes (80 to BF) and lead bytes F5 and above end up here.
      return false;
    }
  }
  return true;
}

}  // namespace sensors_analytics::utils

namespace sensors_analytics {

void PropertiesNode::setObject(const std::string&, const utils::ObjectNode&) {}

}  // namespace sensors_analytics
