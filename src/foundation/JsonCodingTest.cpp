#include "foundation/JsonCoding.h"

#include <gtest/gtest.h>

namespace tavrin::foundation {
namespace {

using namespace std::chrono;

// Test records shaped like the system's backend and stored records.
enum class CloudCode { invalidRequest, rateLimited };
TAVRIN_JSON_ENUM_WIRE(CloudCode, (invalidRequest, "invalid_request"), (rateLimited, "rate_limited"))

enum class Reason { rateLimit };
TAVRIN_JSON_ENUM_WIRE(Reason, (rateLimit, "rate_limit"))

enum class DraftKind { draft, answer };
TAVRIN_JSON_ENUM(DraftKind, draft, answer)

struct ErrorDetail {
  CloudCode code{};
  std::string message;
  std::optional<CloudCode> previousCode;
  std::optional<std::string> requestId;
  LenientOptional<Reason> reason;
  bool operator==(const ErrorDetail&) const = default;
  TAVRIN_JSON_FIELDS(ErrorDetail, code, message, previousCode, requestId, reason)
};

struct ErrorEnvelope {
  ErrorDetail error;
  bool operator==(const ErrorEnvelope&) const = default;
  TAVRIN_JSON_FIELDS(ErrorEnvelope, error)
};

struct DraftResponse {
  std::string text;
  LenientEnum<DraftKind, DraftKind::draft> kind;
  TAVRIN_JSON_FIELDS(DraftResponse, text, kind)
};

struct Entry {
  std::string id;
  std::string term;
  std::optional<std::string> description;
  WallTime updatedAt;
  bool operator==(const Entry&) const = default;
  TAVRIN_JSON_FIELDS(Entry, id, term, description, updatedAt)
};

struct Numbers {
  std::int64_t whole = 0;
  std::int32_t small = 0;
  std::uint16_t port = 0;
  double fraction = 0;
  TAVRIN_JSON_FIELDS(Numbers, whole, small, port, fraction)
};

struct RuntimeConfig {
  std::string profile = "default-profile";
  int daemonPort = 8093;
  std::optional<WallTime> lastHealthCheck;
  std::vector<std::string> tags;
  bool operator==(const RuntimeConfig&) const = default;
  TAVRIN_JSON_FIELDS_WITH_DEFAULTS(RuntimeConfig, profile, daemonPort, lastHealthCheck, tags)
};

struct LogLine {
  WallTime timestamp;
  std::string sessionId;
  std::string category;
  std::string level;
  std::string eventCode;
  std::string message;
  std::map<std::string, std::string> metadata;
  TAVRIN_JSON_FIELDS(LogLine, timestamp, sessionId, category, level, eventCode, message, metadata)
};

// A type that writes itself: a stream event with its payload under a key named by its type.
struct StreamEvent {
  std::string type;
  std::string payload;
  bool operator==(const StreamEvent&) const = default;

  friend Json tavrinJsonEncode(const StreamEvent& event, JsonEncoder& encoder) {
    return JsonObjectWriter{encoder}.field("type", event.type).field(event.type, event.payload).take();
  }
  friend StreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                      std::type_identity<StreamEvent>) {
    const JsonObjectReader object{decoder, json};
    StreamEvent event;
    event.type = object.field<std::string>("type");
    if (event.type != "delta" && event.type != "done") {
      decoder.fail(JsonDecodingErrorCode::invalidValue, "unknown event type", "type");
    }
    event.payload = object.field<std::string>(event.type);
    return event;
  }
};

constexpr WallTime kMarch2026{seconds{1'772'352'309}};  // 2026-03-01T08:05:09Z
const JsonCodingOptions kStored = JsonCodingOptions::referenceDate();

template <class T>
JsonDecodingError decodingError(std::string_view text, const JsonCodingOptions& options = {}) {
  try {
    decodeJson<T>(text, options);
  } catch (const JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without error: " << text;
  return JsonDecodingError(JsonDecodingErrorCode::invalidValue, "<none>", "");
}

TEST(JsonCodingTest, WritesKeysInFieldOrderAndLeavesAbsentOptionalsOut) {
  const ErrorEnvelope envelope{
      {CloudCode::rateLimited, "Slow down / wait", std::nullopt, "req-1", Reason::rateLimit}};
  EXPECT_EQ(
      encodeJson(envelope),
      R"({"error":{"code":"rate_limited","message":"Slow down / wait","requestId":"req-1","reason":"rate_limit"}})");
  EXPECT_EQ(
      encodeJson(envelope, {}, JsonWriteStyle::compactSorted().withEscapedSlashes()),
      R"({"error":{"code":"rate_limited","message":"Slow down \/ wait","reason":"rate_limit","requestId":"req-1"}})");
  EXPECT_EQ(encodeJson(ErrorDetail{CloudCode::invalidRequest, "m", {}, {}, {}}),
            R"({"code":"invalid_request","message":"m"})");
}

TEST(JsonCodingTest, WritesTheLogLineByteForByte) {
  const LogLine line{
      kMarch2026 + milliseconds{750},     "4F0C", "app", "info", "recording.requested", "saved /tmp/x",
      {{"zeta", "1"}, {"path", "/tmp/x"}}};
  EXPECT_EQ(
      encodeJson(line, {}, JsonWriteStyle::compactSorted().withEscapedSlashes()),
      R"({"category":"app","eventCode":"recording.requested","level":"info","message":"saved \/tmp\/x",)"
      R"("metadata":{"path":"\/tmp\/x","zeta":"1"},"sessionId":"4F0C","timestamp":"2026-03-01T08:05:09Z"})");
  LogLine empty = line;
  empty.metadata.clear();
  EXPECT_NE(encodeJson(empty, {}, JsonWriteStyle::compactSorted()).find(R"("metadata":{})"),
            std::string::npos);
}

TEST(JsonCodingTest, ReadsOptionalsAsAbsentWhenMissingOrNull) {
  const ErrorDetail expected{CloudCode::invalidRequest, "m", {}, {}, {}};
  for (std::string_view text :
       {R"({"code":"invalid_request","message":"m"})",
        R"({"code":"invalid_request","message":"m","requestId":null,"previousCode":null,"reason":null})",
        R"({"unlisted":[1,{"x":2}],"message":"m","code":"invalid_request"})"}) {
    EXPECT_EQ(decodeJson<ErrorDetail>(text), expected) << text;
  }
}

TEST(JsonCodingTest, FailsWithTheKeyPathOfTheFault) {
  struct Case {
    std::string_view text;
    JsonDecodingErrorCode code;
    std::string_view path;
  };
  const Case cases[] = {
      {R"({"error":{"code":"invalid_request"}})", JsonDecodingErrorCode::missingKey, "error.message"},
      {R"({"error":{"code":"invalid_request","message":null}})", JsonDecodingErrorCode::nullValue,
       "error.message"},
      {R"({"error":{"code":"invalid_request","message":7}})", JsonDecodingErrorCode::wrongType,
       "error.message"},
      {R"({"error":{"code":"bogus","message":"m"}})", JsonDecodingErrorCode::unknownEnumValue, "error.code"},
      {R"({"error":{"code":"Invalid_Request","message":"m"}})", JsonDecodingErrorCode::unknownEnumValue,
       "error.code"},
      {R"({"error":{"code":"invalid_request","message":"m","previousCode":"bogus"}})",
       JsonDecodingErrorCode::unknownEnumValue, "error.previousCode"},
      {R"({"error":{"code":"invalid_request","message":"m","requestId":5}})",
       JsonDecodingErrorCode::wrongType, "error.requestId"},
      {R"({"error":{"code":"invalid_request","message":"m","reason":5}})", JsonDecodingErrorCode::wrongType,
       "error.reason"},
      {R"({"error":[]})", JsonDecodingErrorCode::wrongType, "error"},
      {R"({})", JsonDecodingErrorCode::missingKey, "error"},
      {R"([])", JsonDecodingErrorCode::wrongType, ""},
      {R"(null)", JsonDecodingErrorCode::nullValue, ""},
  };
  for (const auto& c : cases) {
    const JsonDecodingError error = decodingError<ErrorEnvelope>(c.text);
    EXPECT_EQ(error.code(), c.code) << c.text << ": " << error.what();
    EXPECT_EQ(error.path(), c.path) << c.text;
  }
}

TEST(JsonCodingTest, LenientFieldsReadUnknownTextAsAbsentOrDefault) {
  EXPECT_EQ(decodeJson<ErrorDetail>(R"({"code":"rate_limited","message":"m","reason":"other"})").reason,
            std::nullopt);
  EXPECT_EQ(decodeJson<ErrorDetail>(R"({"code":"rate_limited","message":"m","reason":"rate_limit"})").reason,
            Reason::rateLimit);

  struct Case {
    std::string_view text;
    DraftKind expected;
  };
  const Case cases[] = {
      {R"({"text":"t","kind":"answer"})", DraftKind::answer},
      {R"({"text":"t","kind":"draft"})", DraftKind::draft},
      {R"({"text":"t","kind":"Answer"})", DraftKind::draft},
      {R"({"text":"t","kind":null})", DraftKind::draft},
      {R"({"text":"t"})", DraftKind::draft},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeJson<DraftResponse>(c.text).kind, c.expected) << c.text;
  EXPECT_EQ(decodingError<DraftResponse>(R"({"text":"t","kind":1})").code(),
            JsonDecodingErrorCode::wrongType);
  EXPECT_EQ(encodeJson(DraftResponse{"t", {}}), R"({"text":"t","kind":"draft"})");
}

TEST(JsonCodingTest, NumbersKeepTheirType) {
  const Numbers numbers =
      decodeJson<Numbers>(R"({"whole":-9007199254740993,"small":-5,"port":8093,"fraction":3})");
  EXPECT_EQ(numbers.whole, -9'007'199'254'740'993);
  EXPECT_EQ(numbers.fraction, 3.0);
  EXPECT_EQ(encodeJson(numbers), R"({"whole":-9007199254740993,"small":-5,"port":8093,"fraction":3.0})");

  struct Case {
    std::string_view text;
    JsonDecodingErrorCode code;
    std::string_view path;
  };
  const Case cases[] = {
      {R"({"whole":1.5,"small":0,"port":0,"fraction":0})", JsonDecodingErrorCode::wrongType, "whole"},
      {R"({"whole":2.0,"small":0,"port":0,"fraction":0})", JsonDecodingErrorCode::wrongType, "whole"},
      {R"({"whole":1e3,"small":0,"port":0,"fraction":0})", JsonDecodingErrorCode::wrongType, "whole"},
      {R"({"whole":"1","small":0,"port":0,"fraction":0})", JsonDecodingErrorCode::wrongType, "whole"},
      {R"({"whole":9223372036854775808,"small":0,"port":0,"fraction":0})",
       JsonDecodingErrorCode::numberOutOfRange, "whole"},
      {R"({"whole":0,"small":2147483648,"port":0,"fraction":0})", JsonDecodingErrorCode::numberOutOfRange,
       "small"},
      {R"({"whole":0,"small":0,"port":65536,"fraction":0})", JsonDecodingErrorCode::numberOutOfRange, "port"},
      {R"({"whole":0,"small":0,"port":-1,"fraction":0})", JsonDecodingErrorCode::numberOutOfRange, "port"},
      {R"({"whole":0,"small":0,"port":0,"fraction":"0.5"})", JsonDecodingErrorCode::wrongType, "fraction"},
      {R"({"whole":0,"small":0,"port":0,"fraction":true})", JsonDecodingErrorCode::wrongType, "fraction"},
  };
  for (const auto& c : cases) {
    const JsonDecodingError error = decodingError<Numbers>(c.text);
    EXPECT_EQ(error.code(), c.code) << c.text << ": " << error.what();
    EXPECT_EQ(error.path(), c.path) << c.text;
  }
  try {
    encodeJson(Numbers{0, 0, 0, std::nan("")});
    ADD_FAILURE() << "wrote NaN";
  } catch (const JsonEncodingError& error) {
    EXPECT_EQ(error.path(), "fraction");
  }
}

TEST(JsonCodingTest, WritesAndReadsBothDateForms) {
  const Entry entry{"E1", "Tavrin", std::nullopt, kMarch2026 + microseconds{250'000}};
  EXPECT_EQ(encodeJson(entry), R"({"id":"E1","term":"Tavrin","updatedAt":"2026-03-01T08:05:09Z"})");
  EXPECT_EQ(encodeJson(entry, kStored), R"({"id":"E1","term":"Tavrin","updatedAt":794045109.25})");

  EXPECT_EQ(decodeJson<Entry>(encodeJson(entry, kStored), kStored), entry);
  Entry whole = entry;
  whole.updatedAt = kMarch2026;
  EXPECT_EQ(decodeJson<Entry>(encodeJson(whole)), whole);

  const Entry precise{"E2", "t", "d", kMarch2026 + microseconds{123'457}};
  EXPECT_EQ(decodeJson<Entry>(encodeJson(precise, kStored), kStored), precise);
  // Dates keep microseconds: a finer stored number comes back rounded to one.
  const std::string stored = R"({"id":"E3","term":"t","updatedAt":794045109.1234567})";
  EXPECT_EQ(encodeJson(decodeJson<Entry>(stored, kStored), kStored),
            R"({"id":"E3","term":"t","updatedAt":794045109.123457})");
  for (const WallTime date : {kEarliestDate, WallTime{seconds{253'402'300'799}}}) {
    const Entry far{"E4", "t", std::nullopt, date};
    EXPECT_EQ(decodeJson<Entry>(encodeJson(far)), far) << encodeJson(far);
    EXPECT_EQ(decodeJson<Entry>(encodeJson(far, kStored), kStored), far) << encodeJson(far, kStored);
  }
  EXPECT_EQ(decodeJson<Entry>(R"({"id":"E","term":"t","updatedAt":794045109})", kStored).updatedAt,
            kMarch2026);

  struct Case {
    std::string_view text;
    const JsonCodingOptions& options;
  };
  const JsonCodingOptions backend{};
  const Case cases[] = {
      {R"({"id":"E","term":"t","updatedAt":"2026-03-01T08:05:09.5Z"})", backend},
      {R"({"id":"E","term":"t","updatedAt":"2026-03-01"})", backend},
      {R"({"id":"E","term":"t","updatedAt":1e12})", kStored},
      {R"({"id":"E","term":"t","updatedAt":-63114076801})", kStored},
      {R"({"id":"E","term":"t","updatedAt":"0000-12-31T23:59:59Z"})", backend},
  };
  for (const auto& c : cases) {
    const JsonDecodingError error = decodingError<Entry>(c.text, c.options);
    EXPECT_EQ(error.code(), JsonDecodingErrorCode::invalidDate) << c.text;
    EXPECT_EQ(error.path(), "updatedAt") << c.text;
  }
  EXPECT_EQ(decodingError<Entry>(R"({"id":"E","term":"t","updatedAt":794045109})").code(),
            JsonDecodingErrorCode::wrongType);
  EXPECT_EQ(
      decodingError<Entry>(R"({"id":"E","term":"t","updatedAt":"2026-03-01T08:05:09Z"})", kStored).code(),
      JsonDecodingErrorCode::wrongType);
}

TEST(JsonCodingTest, ListsAndMapsNameTheFaultyElement) {
  const std::vector<Entry> entries{{"A", "one", {}, kMarch2026}, {"B", "two", "second", kMarch2026}};
  const std::string text = encodeJson(entries);
  EXPECT_EQ(decodeJson<std::vector<Entry>>(text), entries);
  const JsonDecodingError error = decodingError<std::vector<Entry>>(
      R"([{"id":"A","term":"one","updatedAt":"2026-03-01T08:05:09Z"},{"id":"B"}])");
  EXPECT_EQ(error.path(), "[1].term");
  using IntMap = std::map<std::string, int>;
  EXPECT_EQ(decodingError<IntMap>(R"({"a":1,"b":"2"})").path(), "b");
  EXPECT_EQ(encodeJson(std::vector<std::optional<int>>{1, std::nullopt}), "[1,null]");
  EXPECT_EQ(decodeJson<std::vector<std::optional<int>>>("[null,2]"),
            (std::vector<std::optional<int>>{{}, 2}));
}

TEST(JsonCodingTest, RecordsWithDefaultsReadMissingKeysAsDefaults) {
  EXPECT_EQ(decodeJson<RuntimeConfig>("{}", kStored), RuntimeConfig{});
  EXPECT_EQ(decodeJson<RuntimeConfig>(R"({"daemonPort":null,"profile":"p"})", kStored).daemonPort, 8093);
  EXPECT_EQ(decodingError<RuntimeConfig>(R"({"daemonPort":"8094"})", kStored).path(), "daemonPort");
  EXPECT_EQ(encodeJson(RuntimeConfig{}, kStored),
            R"({"profile":"default-profile","daemonPort":8093,"tags":[]})");
  RuntimeConfig config;
  config.lastHealthCheck = kMarch2026 + microseconds{1};
  EXPECT_EQ(decodeJson<RuntimeConfig>(encodeJson(config, kStored), kStored), config);
}

TEST(JsonCodingTest, SelfCodingTypesUseTheSameReaderAndWriter) {
  const StreamEvent event{"delta", "Hel"};
  EXPECT_EQ(encodeJson(event), R"({"type":"delta","delta":"Hel"})");
  EXPECT_EQ(decodeJson<StreamEvent>(R"({"delta":"Hel","type":"delta"})"), event);
  const JsonDecodingError error = decodingError<StreamEvent>(R"({"type":"mystery"})");
  EXPECT_EQ(error.code(), JsonDecodingErrorCode::invalidValue);
  EXPECT_EQ(error.path(), "type");
}

TEST(JsonCodingTest, EnumerationTablesGiveWireValuesBothWays) {
  EXPECT_EQ(wireValue(CloudCode::rateLimited), "rate_limited");
  EXPECT_EQ(fromWireValue<CloudCode>("invalid_request"), CloudCode::invalidRequest);
  EXPECT_EQ(fromWireValue<CloudCode>("rateLimited"), std::nullopt);
  EXPECT_EQ(allCases<DraftKind>(), (std::array{DraftKind::draft, DraftKind::answer}));
}

TEST(JsonCodingTest, MalformedInputFailsWithATypedError) {
  struct Case {
    std::string input;
    JsonDecodingErrorCode code;
  };
  const Case cases[] = {
      {"", JsonDecodingErrorCode::malformedJson},
      {"{", JsonDecodingErrorCode::malformedJson},
      {R"({"error":})", JsonDecodingErrorCode::malformedJson},
      {"[1,]", JsonDecodingErrorCode::malformedJson},
      {"{'a':1}", JsonDecodingErrorCode::malformedJson},
      {"{} {}", JsonDecodingErrorCode::malformedJson},
      {"nul", JsonDecodingErrorCode::malformedJson},
      {"{\"a\":\"\xff\"}", JsonDecodingErrorCode::malformedJson},
      {R"("\ud800")", JsonDecodingErrorCode::malformedJson},
      {"{\"a\":\"line\nbreak\"}", JsonDecodingErrorCode::malformedJson},
      {"[1e400]", JsonDecodingErrorCode::malformedJson},
      {std::string(100'000, '['), JsonDecodingErrorCode::nestingTooDeep},
      {std::string(300, '[') + std::string(300, ']'), JsonDecodingErrorCode::nestingTooDeep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodingError<ErrorEnvelope>(c.input).code(), c.code) << c.input.substr(0, 20);
  }
  EXPECT_NO_THROW(parseJson(std::string(256, '[') + std::string(256, ']')));
  EXPECT_EQ(decodingError<Json>(R"({"a":"0123456789"})", {.limits = {.maxBytes = 10}}).code(),
            JsonDecodingErrorCode::inputTooLarge);
}

TEST(JsonCodingTest, KeysKeepTheirOrderAndARepeatedKeyItsFirstPlaceAndLastValue) {
  for (const int count : {3, 40}) {  // compared one by one, and looked up by hash
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k1":"again","k0":{"nested":[1,{"b":2,"a":1}]}})";
    const Json value = parseJson(text);
    ASSERT_EQ(value.size(), static_cast<std::size_t>(count)) << count;
    int place = 0;
    for (const auto& [key, member] : value.items()) EXPECT_EQ(key, "k" + std::to_string(place++));
    EXPECT_EQ(value["k1"], "again");
    EXPECT_EQ(value["k0"].dump(), R"({"nested":[1,{"b":2,"a":1}]})");
  }
}

TEST(JsonCodingTest, DuplicateKeysKeepTheLastValue) {
  using IntMap = std::map<std::string, int>;
  EXPECT_EQ(decodeJson<IntMap>(R"({"a":1,"a":2})"), (IntMap{{"a", 2}}));
}

}  // namespace
}  // namespace tavrin::foundation
