// The Sensors Analytics property bag: which texts it takes, its limits, and its kinds.
#include <gtest/gtest.h>

#include "objectNode.h"

using sensors_analytics::PropertiesNode;
using sensors_analytics::utils::isValidUtf8;
using sensors_analytics::utils::ObjectNode;
using sensors_analytics::utils::PropertyValue;

namespace {

// One UTF-8 row: readable name, input bytes and the expected verdict.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

// Well-formed text passes, except control characters other than tab, LF and CR, and DEL; overlong
// forms, surrogates, values above the last plane, truncated sequences and stray continuation bytes
// all fail.
TEST_P(Utf8Table, AcceptsOnlyWellFormedTextWithoutControlCharacters) {
  EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Table,
    testing::Values(Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "Rhino 8 scene_1", true},
                    Utf8Case{"TabLfCr", "a\tb\nc\rd", true}, Utf8Case{"Nul", std::string("a\0b", 3), false},
                    Utf8Case{"Escape", "a\x1b", false}, Utf8Case{"Del", "a\x7f", false},
                    Utf8Case{"TwoBytes", "\xC3\xA9", true}, Utf8Case{"ThreeBytes", "\xE4\xB8\xAD", true},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true}, Utf8Case{"LastPlane", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"OverlongTwo", "\xC0\x80", false}, Utf8Case{"OverlongC1", "\xC1\xBF", false},
                    Utf8Case{"OverlongThree", "\xE0\x80\x80", false},
                    Utf8Case{"OverlongFour", "\xF0\x80\x80\x80", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"AboveMax", "\xF4\x90\x80\x80", false}, Utf8Case{"F5Lead", "\xF5\x80\x80\x80", false},
                    Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"CutThree", "\xE4\xB8", false},
                    Utf8Case{"CutFour", "ok\xF0\x9F\x98", false}, Utf8Case{"BadSecond", "\xC3\x41", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// One setString row: whether the value is kept and the exact line written on refusal.
struct StringCase {
  const char* name;
  std::string value;
  bool stored;
  std::string message;  // expected on std::cerr; empty for none
};

// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class SetStringTable : public testing::TestWithParam<StringCase> {};

// Each row checks both outcomes on the same key: a kept string replaces the integer, a refused one
// leaves it and prints its message.
TEST_P(SetStringTable, StoresOrRefusesWithItsMessage) {
  const StringCase& c = GetParam();
  PropertiesNode bag;
  bag.setInt64("k", 7);  // a refused text must leave an earlier value in place
  testing::internal::CaptureStderr();
  bag.setString("k", c.value);
  std::string err = testing::internal::GetCapturedStderr();
  const PropertyValue* v = bag.find("k");
  ASSERT_NE(v, nullptr);
  if (c.stored) {
    EXPECT_EQ(v->kind, PropertyValue::kString);
    EXPECT_EQ(v->text, c.value);
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(v->kind, PropertyValue::kInt);
    EXPECT_EQ(v->integer, 7);
    EXPECT_EQ(err, c.message);
  }
  // Exactly one entry either way, so a refusal never adds a second key.
  EXPECT_EQ(bag.entries().size(), 1u);
}

// The limit is 8192 bytes, not characters: MultiByteAt8192 is 8190 bytes plus one two-byte
// character, exactly 8192, and is kept. The too-long message echoes the whole value.
INSTANTIATE_TEST_SUITE_P(
    Limits, SetStringTable,
    testing::Values(StringCase{"Empty", "", true, ""}, StringCase{"Exactly8192", std::string(8192, 'x'), true, ""},
                    StringCase{"Over8192", std::string(8193, 'x'), false,
                               "String property 'k' is too long, value: " + std::string(8193, 'x') + "\n"},
                    StringCase{"MultiByteAt8192", std::string(8190, 'x') + "\xC3\xA9", true, ""},
                    StringCase{"NotUtf8", "a\x1b", false,
                               "String property 'k' is not valid UTF-8 string, value: a\x1b\n"},
                    StringCase{"Surrogate", "\xED\xA0\x80", false,
                               "String property 'k' is not valid UTF-8 string, value: \xED\xA0\x80\n"}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

// A null pointer prints its own message and adds no entry, unlike a refused text, which leaves an
// earlier value.
TEST(PropertyBag, NullTextIsRefusedAndCreatesNoKey) {
  PropertiesNode bag;
  testing::internal::CaptureStderr();
  bag.setString("missing", static_cast<const char*>(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "String property 'missing' value is NULL\n");
  EXPECT_EQ(bag.find("missing"), nullptr);
  EXPECT_TRUE(bag.entries().empty());
}

// Setting n again replaces its kind as well as its value, so three keys remain.
TEST(PropertyBag, SettingAKeyAgainReplacesValueAndKind) {
  PropertiesNode bag;
  bag.setInt64("n", 1);
  bag.setString("n", "one");
  bag.setBool("b", true);
  bag.setList("l", {"a", "b"});
  ASSERT_EQ(bag.entries().size(), 3u);
  EXPECT_EQ(bag.find("n")->kind, PropertyValue::kString);
  EXPECT_EQ(bag.find("n")->text, "one");
  EXPECT_EQ(bag.find("b")->kind, PropertyValue::kBool);
  EXPECT_EQ(bag.find("l")->list, (std::vector<std::string>{"a", "b"}));
}

TEST(PropertyBag, KeysAreOrderedBytewise) {
  ObjectNode bag;
  // Bytewise order follows ASCII: '$' before uppercase, '_' between upper and lower case.
  for (const char* key : {"b", "_a", "$z", "B", "a"}) bag.setInt64(key, 0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : bag.entries()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$z", "B", "_a", "a", "b"}));
}

// A PropertiesNode drops setObject with no entry and no message, while a plain ObjectNode stores a
// kObject entry.
TEST(PropertyBag, EventPropertiesNeverHoldAnObject) {
  ObjectNode inner;
  inner.setInt64("x", 1);

  PropertiesNode event;
  event.setObject("o", inner);
  EXPECT_TRUE(event.entries().empty());

  ObjectNode plain;
  plain.setObject("o", inner);
  // Changing inner after setObject leaves the stored value at 1.
  inner.setInt64("x", 2);  // the bag keeps its own copy
  ASSERT_NE(plain.find("o"), nullptr);
  EXPECT_EQ(plain.find("o")->kind, PropertyValue::kObject);
  EXPECT_EQ(plain.find("o")->object->find("x")->integer, 1);
}

TEST(PropertyBag, CopyReplacesEverythingAndSelfAssignmentKeepsIt) {
  ObjectNode source;
  source.setString("s", "v");
  ObjectNode nested;
  nested.setBool("t", true);
  source.setObject("o", nested);

  ObjectNode target;
  target.setInt64("old", 1);
  // Assignment removes the target's old keys and copies nested bags as well.
  target = source;
  EXPECT_EQ(target.find("old"), nullptr);
  EXPECT_EQ(target.find("s")->text, "v");
  EXPECT_TRUE(target.find("o")->object->find("t")->boolean);

  ObjectNode& alias = target;
  target = alias;
  EXPECT_EQ(target.entries().size(), 2u);
  // A bag stored into itself keeps a complete copy of what it held.
  target.setObject("self", target);
  EXPECT_EQ(target.find("self")->object->entries().size(), 2u);
}

}  // namespace
