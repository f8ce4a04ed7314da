#include "support/errors.hpp"
#include "support/json.hpp"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

#include <limits>

namespace {

using pelorant::EngineError;
using pelorant::JsonTree;

std::string roundTrip(const std::string& text) {
  JsonTree tree;
  pelorant::parseJson(tree, text, "x");
  return pelorant::writeJson(tree);
}

TEST(Json, NumbersAreWrittenAsABrowserWritesThem) {
  // What JSON.stringify gives for each number.
  const std::pair<double, const char*> values[] = {
      {50.0, "50"},           {-0.5, "-0.5"},      {12.3, "12.3"},        {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},    {1e-7, "1e-7"},      {1.25e-7, "1.25e-7"},  {0.000001, "0.000001"},
      {123456.789, "123456.789"}, {0.1 + 0.2, "0.30000000000000004"}, {-1e300, "-1e+300"},
      {9007199254740993.0, "9007199254740992"}, {1e20, "100000000000000000000"},
      {0.015625, "0.015625"}, {-3.75, "-3.75"}, {2147483647.984375, "2147483647.984375"},
      {2147483648.5, "2147483648.5"}, {1073741824.0009765625, "1073741824.0009766"},
  };
  for (const auto& [value, text] : values) {
    EXPECT_EQ(pelorant::writeJson(pelorant::jsNumber(value)), text) << text;
    EXPECT_EQ(pelorant::writeJson(rapidjson::Value(value)), text) << text;
  }
  EXPECT_TRUE(pelorant::jsNumber(std::numeric_limits<double>::quiet_NaN()).IsNull());
  EXPECT_TRUE(pelorant::jsNumber(std::numeric_limits<double>::infinity()).IsNull());
  // Text read is written back the way a browser would write the same values.
  EXPECT_EQ(roundTrip(R"({"a":50.0,"b":-0,"c":[1e2,2.50]})"), R"({"a":50,"b":0,"c":[100,2.5]})");
}

TEST(Json, CompactTextIsRapidJsonsWithoutItsWriter) {
  // RapidJSON's own writer (integers, strings and structure alike) is the reference for
  // everything but doubles, which are written as a browser writes them (above).
  const auto reference = [](const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  JsonTree tree;
  auto& a = tree.GetAllocator();
  tree.SetArray();
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  tree.PushBack(pelorant::jsonString(everyByte, a), a);  // controls, quote, backslash, high bytes
  tree.PushBack(pelorant::jsonString(std::string("nul\0inside", 10), a), a);
  tree.PushBack(pelorant::jsonString("caf\xC3\xA9 \xF0\x9F\x98\x80 </script>", a), a);
  tree.PushBack(rapidjson::Value(rapidjson::kStringType), a);
  tree.PushBack(rapidjson::Value(std::int64_t{-9007199254740993}), a).PushBack(rapidjson::Value(UINT64_MAX), a);
  tree.PushBack(rapidjson::Value(-7), a).PushBack(rapidjson::Value(0u), a).PushBack(rapidjson::Value(true), a);
  tree.PushBack(rapidjson::Value(false), a).PushBack(rapidjson::Value(), a);
  rapidjson::Value object(rapidjson::kObjectType);
  object.AddMember(pelorant::jsonString("k\"ey\n", a), rapidjson::Value(rapidjson::kArrayType), a);
  object.AddMember("empty", rapidjson::Value(rapidjson::kObjectType), a);
  object.AddMember("k\"ey\n", rapidjson::Value(2), a);  // a repeated name is written again
  tree.PushBack(object, a);
  EXPECT_EQ(pelorant::writeJson(tree), reference(tree));

  // The entries one after the other, each as writeJson writes it.
  std::string entries = "prefix:";
  const auto ends = pelorant::writeJsonEntries(tree, entries);
  ASSERT_EQ(ends.size(), tree.Size());
  std::size_t start = 7;
  for (rapidjson::SizeType i = 0; i < tree.Size(); ++i) {
    EXPECT_EQ(entries.substr(start, ends[i] - start), pelorant::writeJson(tree[i])) << i;
    start = ends[i];
  }
}

TEST(Json, UnusualNumbersAreReadExactly) {
  // RapidJSON's own full-precision path misreads these (a huge number in WebAssembly).
  EXPECT_EQ(roundTrip(R"({"a":[0e100,-0E300,0.000e30,0e5,0E-999,0.0000000000000000000000000],"b":"0e100"})"),
            R"({"a":[0,0,0,0,0,0],"b":"0e100"})");
  // Every other number in the same text is read as usual, integers included.
  EXPECT_EQ(roundTrip("[0e100, 1.5e3, 7, -12, 18446744073709551615, 0.1, 2.50, 1e-7, -0]"),
            "[0,1500,7,-12,18446744073709551615,0.1,2.5,1e-7,0]");
  // Numbers of hundreds of digits are read as a browser reads them.
  EXPECT_EQ(roundTrip("[-0." + std::string(400, '0') + "224, 1.0000000000000000000000001, 0.1000000000000000000000000, " +
                      "123456789012345678901234567890, 18446744073709551616, -9223372036854775808]"),
            "[0,1,0.1,1.2345678901234568e+29,18446744073709552000,-9223372036854775808]");
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"[0e100, 1e400]", "x is not valid JSON: Number too big to be stored in double. (at line 1, column 9)"},
      {"[0e100, 01]", "x is not valid JSON: Missing a comma or ']' after an array element. (at line 1, column 10)"},
      {"{\"a\": 0e100,}", "x is not valid JSON: Missing a name for object member. (at line 1, column 13)"},
  };
  for (const auto& c : bad) {
    try {
      roundTrip(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EngineError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Json, MalformedTextGivesBadJsonWithThePlace) {
  JsonTree tree;
  const std::pair<const char*, const char*> cases[] = {
      {"{\"nodes\": [}", "the document is not valid JSON: Invalid value. (at line 1, column 12)"},
      {"{\n  \"a\": 1,\n}", "the document is not valid JSON: Missing a name for object member. (at line 3, column 1)"},
      {"", "the document is not valid JSON: The document is empty. (at line 1, column 1)"},
      {"\"a\xff\"", "the document is not valid JSON: Invalid encoding in string. (at line 1, column 3)"},
      // A lone continuation byte and a truncated sequence, also in a key, next to valid "é".
      {"{\"caf\xc3\xa9\": \"\x80\"}", "the document is not valid JSON: Invalid encoding in string. (at line 1, column 12)"},
      {"{\"\xe2\x82\": 1}", "the document is not valid JSON: Invalid encoding in string. (at line 1, column 3)"},
      // A surrogate written out as UTF-8 bytes is no character either.
      {"\"\xed\xb0\x80\"", "the document is not valid JSON: Invalid encoding in string. (at line 1, column 2)"},
      // Nor is half of a surrogate pair written as an escape, low or high, also in ASCII text.
      {"[\"ok\", \"\\udc00\"]",
       "the document is not valid JSON: \\udc00 is a lone surrogate, half of a character whose other half is missing "
       "(at line 1, column 9)"},
      {"{\"\\uD83D\": \"\xc3\xa9\"}",
       "the document is not valid JSON: \\uD83D is a lone surrogate, half of a character whose other half is missing "
       "(at line 1, column 3)"},
  };
  for (const auto& [text, message] : cases) {
    try {
      pelorant::parseJson(tree, text, "the document");
      ADD_FAILURE() << "no error for " << text;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), "bad-json");
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(Json, HostileNestingIsRefusedNotACrash) {
  JsonTree tree;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  try {
    pelorant::parseJson(tree, deep, "the input");
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), "bad-json");
    EXPECT_STREQ(e.what(), "the input is nested deeper than 256 levels");
  }
  // Brackets inside strings do not count, and the limit itself is accepted.
  EXPECT_NO_THROW(pelorant::parseJson(tree, "\"" + std::string(1000, '[') + "\"", "x"));
  EXPECT_NO_THROW(pelorant::parseJson(tree, std::string(256, '[') + std::string(256, ']'), "x"));
  // At the limit with objects too, as the recursive parser meets them.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":[";
  objects += "\"é\"";
  for (int i = 0; i < 128; ++i) objects += "]}";
  EXPECT_NO_THROW(pelorant::parseJson(tree, objects, "x"));
}

TEST(Json, SurrogatePairsAndEscapedBackslashesAreText) {
  JsonTree tree;
  pelorant::parseJson(tree, R"(["\ud83d\ude00", "\\udc00", "\\\ud800\udc00"])", "x");
  EXPECT_EQ(pelorant::view(tree[0]), "\xF0\x9F\x98\x80");
  EXPECT_EQ(pelorant::view(tree[1]), "\\udc00");
  EXPECT_EQ(pelorant::view(tree[2]), "\\\xF0\x90\x80\x80");
}

TEST(Json, TextTheEngineCouldNotReadBackIsNamed) {
  using pelorant::JsonFault;
  const std::pair<std::string, std::optional<JsonFault>> cases[] = {
      {std::string(256, '[') + std::string(256, ']'), std::nullopt},
      {std::string(257, '[') + std::string(257, ']'), JsonFault::TooDeep},
      {"[\"" + std::string(300, '[') + "\"]", std::nullopt},  // brackets in a string
      {"[\"caf\xc3\xa9\"]", std::nullopt},
      {"[\"\xed\xa0\x80\"]", JsonFault::NotUtf8},  // a surrogate as UTF-8 bytes
      {"[\"\xff\"]", JsonFault::NotUtf8},
      {"[\"\\udc00\"]", JsonFault::NotUtf8},
  };
  for (const auto& [text, fault] : cases) EXPECT_EQ(pelorant::unreadableJson(text), fault) << text;
}

TEST(Json, MembersAreSetInPlaceAndErasedInOrder) {
  JsonTree tree;
  pelorant::parseJson(tree, R"({"a":1,"b":2,"c":3})", "x");
  pelorant::setMember(tree, "b", rapidjson::Value(20), tree.GetAllocator());
  pelorant::setMember(tree, "d", rapidjson::Value(4), tree.GetAllocator());
  EXPECT_TRUE(pelorant::eraseMember(tree, "a"));
  EXPECT_FALSE(pelorant::eraseMember(tree, "zz"));
  EXPECT_EQ(pelorant::writeJson(tree), R"({"b":20,"c":3,"d":4})");
}

TEST(Json, AMemberIndexSetsInPlaceOrAppendsLikeSetMember) {
  JsonTree tree;
  pelorant::parseJson(tree, R"({"a":1,"b":2,"a":3,"c":4})", "x");
  pelorant::MemberIndex index(tree);
  EXPECT_EQ(index.find("a")->GetInt(), 1);  // the first of repeated names, as member() finds it
  EXPECT_EQ(index.find("zz"), nullptr);
  index.set("b", rapidjson::Value(20), tree.GetAllocator());
  index.set("d", rapidjson::Value(5), tree.GetAllocator());
  index.set("a", rapidjson::Value(10), tree.GetAllocator());
  index.set("d", rapidjson::Value(50), tree.GetAllocator());
  EXPECT_EQ(pelorant::writeJson(tree), R"({"a":10,"b":20,"a":3,"c":4,"d":50})");
}

TEST(Json, SameJsonComparesObjectsOfAnySizeByValue) {
  // Objects above and below the size where names are hashed instead of scanned.
  for (const int size : {3, 40}) {
    std::string forwards = "{", backwards = "{";
    for (int i = 0; i < size; ++i) {
      forwards += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
      backwards += (i ? "," : "") + std::string("\"k") + std::to_string(size - 1 - i) + "\":" +
                   std::to_string(size - 1 - i) + (size - 1 - i == 1 ? ".0" : "");
    }
    JsonTree a, b, shorter, renamed;
    pelorant::parseJson(a, "[" + forwards + "}]", "a");
    pelorant::parseJson(b, "[" + backwards + "}]", "b");
    EXPECT_TRUE(pelorant::sameJson(a, b)) << size;  // member order aside, and 1 == 1.0
    pelorant::parseJson(shorter, "[" + forwards.substr(0, forwards.rfind(',')) + "}]", "c");
    EXPECT_FALSE(pelorant::sameJson(a, shorter)) << size;
    std::string other = forwards;
    other.replace(other.find("\"k0\""), 4, "\"j0\"");
    pelorant::parseJson(renamed, "[" + other + "}]", "d");
    EXPECT_FALSE(pelorant::sameJson(a, renamed)) << size;
  }
}

TEST(Json, MisuseOfAValueThrowsInsteadOfReadingGarbage) {
  JsonTree tree;
  pelorant::parseJson(tree, "[1]", "x");
  EXPECT_THROW(static_cast<void>(tree.GetString()), EngineError);
}

}  // namespace
