#include "foundation/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::foundation {
namespace {

struct WriteCase {
  const char* name;
  Json value;
  JsonWriteStyle style;
  std::string_view expected;
};

Json ordered(std::string_view text) { return parseJson(text); }

TEST(JsonWriterTest, WritesExactBytes) {
  const WriteCase cases[] = {
      {"compact keeps insertion order", ordered(R"({"b":1,"a":"x","c":[true,false,null]})"),
       JsonWriteStyle::compact(), R"({"b":1,"a":"x","c":[true,false,null]})"},
      {"compact sorted sorts nested objects", ordered(R"({"b":{"z":1,"y":2},"a":[{"d":1,"c":2}]})"),
       JsonWriteStyle::compactSorted(), R"({"a":[{"c":2,"d":1}],"b":{"y":2,"z":1}})"},
      {"sorting is by bytes: upper case first, longer key after its prefix",
       ordered(R"({"ab":1,"a":2,"B":3,"é":4})"), JsonWriteStyle::compactSorted(),
       R"({"B":3,"a":2,"ab":1,"é":4})"},
      {"slashes plain by default", Json("/tmp/x"), JsonWriteStyle::compact(), R"("/tmp/x")"},
      {"slashes escaped on request", Json("/tmp/x"), JsonWriteStyle::compactSorted().withEscapedSlashes(),
       R"("\/tmp\/x")"},
      {"escapes", Json("q\"b\\n\nr\rt\tb\bf\f\x01\x1f"), JsonWriteStyle::compact(),
       R"("q\"b\\n\nr\rt\tb\bf\f\u0001\u001f")"},
      {"non-ASCII written as UTF-8", Json("Grüße 👋 \u2028"), JsonWriteStyle::compact(), "\"Grüße 👋 \u2028\""},
      {"invalid UTF-8 replaced",
       Json(std::string{"a\xff"
                        "b\xc3"}),
       JsonWriteStyle::compact(),
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"overlong and surrogate forms replaced byte by byte", Json(std::string{"\xc0\xaf\xed\xa0\x80"}),
       JsonWriteStyle::compact(), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"whole numbers", ordered(R"([0,-7,9223372036854775807,-9223372036854775808,18446744073709551615])"),
       JsonWriteStyle::compact(), R"([0,-7,9223372036854775807,-9223372036854775808,18446744073709551615])"},
      {"fractional numbers stay fractional", Json::array({1.0, 0.1, -0.0, 1e21, 1.5e-7, 794045109.25, 100.0}),
       JsonWriteStyle::compact(), R"([1.0,0.1,-0.0,1e+21,1.5e-07,794045109.25,100.0])"},
      {"pretty sorted", ordered(R"({"c":"x","a":[1,2],"b":{},"d":[],"e":{"g":null,"f":1.5}})"),
       JsonWriteStyle::prettySorted(),
       "{\n"
       "  \"a\" : [\n"
       "    1,\n"
       "    2\n"
       "  ],\n"
       "  \"b\" : {},\n"
       "  \"c\" : \"x\",\n"
       "  \"d\" : [],\n"
       "  \"e\" : {\n"
       "    \"f\" : 1.5,\n"
       "    \"g\" : null\n"
       "  }\n"
       "}"},
      {"pretty scalar", Json(3), JsonWriteStyle::prettySorted(), "3"},
      {"empty containers compact", ordered(R"({"a":{},"b":[]})"), JsonWriteStyle::compact(),
       R"({"a":{},"b":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeJson(c.value, c.style), c.expected) << c.name;
  }
}

// A string's well-formed UTF-8 sequences are written as they are, and each byte of one that is
// not well-formed becomes U+FFFD.
TEST(JsonWriterTest, WritesWellFormedUtf8SequencesOnly) {
  constexpr std::string_view r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a", "a"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\x94", "\xE2\x80\x94"},
      {"\xF0\x9F\x8E\x99", "\xF0\x9F\x8E\x99"},
      {"\xC2\x9B", "\xC2\x9B"},  // a C1 control is a character like any other here
      {"\x80", std::string(r)},
      {"\xC3", std::string(r)},
      {"\xC0\xAF", std::string(r) + std::string(r)},                       // overlong "/"
      {"\xE0\x80\xAF", std::string(r) + std::string(r) + std::string(r)},  // overlong "/"
      {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},  // a surrogate
      {"\xF4\x90\x80\x80",
       std::string(r) + std::string(r) + std::string(r) + std::string(r)},  // past U+10FFFF
      {"\xE2\x28\xA1", std::string(r) + "(" + std::string(r)},
      {"\xFF", std::string(r)},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson(Json(c.text)), "\"" + c.written + "\"") << c.text;
}

TEST(JsonWriterTest, FractionalNumbersReadBackExactly) {
  for (double value : {0.1, 1.0 / 3.0, 794045109.123456, 5e-324, 1.7976931348623157e308, -2.5e-12}) {
    EXPECT_EQ(parseJson(writeJson(Json(value))).get<double>(), value) << value;
  }
}

TEST(JsonWriterTest, RefusesNumbersThatAreNotFinite) {
  for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    try {
      writeJson(Json::array({1, Json::object({{"x", value}})}));
      ADD_FAILURE() << "wrote " << value;
    } catch (const JsonEncodingError& error) {
      EXPECT_EQ(error.code(), JsonEncodingErrorCode::nonFiniteNumber);
    }
  }
}

}  // namespace
}  // namespace tavrin::foundation
