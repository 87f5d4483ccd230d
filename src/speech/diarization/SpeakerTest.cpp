#include "speech/diarization/Speaker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/JsonError.h"
#include "foundation/RandomSource.h"
#include "speech/diarization/SpeakerUtilities.h"
#include "speech/testing/SpeechLogCapture.h"

namespace vocalframe::diarization {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

constexpr float kInf = std::numeric_limits<float>::infinity();

Uuid uuid(uint64_t seed) {
  tavrin::foundation::SeededRandomSource source(seed);
  return Uuid::random(source);
}

WallTime at(int seconds) { return WallTime{std::chrono::seconds{1'700'000'000 + seconds}}; }

std::vector<float> axis(std::size_t length, std::size_t index, float value = 1) {
  std::vector<float> vector(length, 0.0f);
  vector[index] = value;
  return vector;
}

std::vector<RawEmbedding> history(int count, int firstSecond, uint64_t seed) {
  std::vector<RawEmbedding> entries;
  for (int i = 0; i < count; ++i) entries.emplace_back(uuid(seed + i), axis(4, i % 4), at(firstSecond + i));
  return entries;
}

class SpeakerLogTest : public ::testing::Test {
 protected:
  bool logged(const std::string& message) const { return log.logged(message); }

  testing::SpeechLogCapture log;
};

TEST(Speaker, CreationNormalisesAndNamesByTheId) {
  const Speaker named("7", std::nullopt, std::vector<float>{3, 4}, 2.0f);
  EXPECT_THAT(named.currentEmbedding, Pointwise(FloatNear(1e-6f), std::vector<float>{0.6f, 0.8f}));
  EXPECT_EQ(named.name, "7");
  EXPECT_EQ(named.updateCount, 1);
  EXPECT_TRUE(named.rawEmbeddings.empty());
  EXPECT_FALSE(named.isPermanent);

  const Speaker anonymous(std::nullopt, std::nullopt, std::vector<float>{1}, 0);
  ASSERT_TRUE(Uuid::parse(anonymous.id()).has_value());
  EXPECT_EQ(anonymous.id(), Uuid::parse(anonymous.id())->uuidString());  // upper case
  EXPECT_EQ(anonymous.name, anonymous.id());

  const Speaker other("7", "x", std::vector<float>{0, 1}, 0);
  EXPECT_EQ(named, other);
  EXPECT_EQ(std::hash<Speaker>()(named), std::hash<Speaker>()(other));
}

TEST(Speaker, HistoryIsCappedAndAveragesEntriesOfTheFirstLength) {
  Speaker speaker("1", std::nullopt, axis(4, 0), 0);
  const auto entries = history(51, 0, 100);
  for (const auto& entry : entries) speaker.addRawEmbedding(entry);
  ASSERT_EQ(speaker.rawEmbeddings.size(), 50u);
  EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, entries[1].segmentId);
  EXPECT_EQ(speaker.updateCount, 1);

  Speaker mixed("2", std::nullopt, axis(256, 0), 0);
  mixed.addRawEmbedding(RawEmbedding(uuid(1), axis(256, 0), at(0)));
  mixed.addRawEmbedding(RawEmbedding(uuid(2), axis(128, 1), at(1)));
  mixed.addRawEmbedding(RawEmbedding(uuid(3), axis(256, 2), at(2)));
  ASSERT_EQ(mixed.rawEmbeddings.size(), 3u);
  ASSERT_EQ(mixed.currentEmbedding.size(), 256u);
  EXPECT_NEAR(mixed.currentEmbedding[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(mixed.currentEmbedding[1], 0, 1e-6f);
  EXPECT_NEAR(mixed.currentEmbedding[2], std::sqrt(0.5f), 1e-6f);

  // A weak entry changes nothing.
  mixed.addRawEmbedding(RawEmbedding::asStored(uuid(4), axis(256, 3, 0.05f), at(3)));
  EXPECT_EQ(mixed.rawEmbeddings.size(), 3u);
}

TEST(Speaker, UpdateBlendsAndSilenceChangesNothing) {
  Speaker speaker("1", std::nullopt, axis(2, 0), 1.0f);
  speaker.updateMainEmbedding(std::vector<float>{0, 0}, uuid(1), 5.0f, 0.9f);
  EXPECT_EQ(speaker.duration, 1.0f);
  EXPECT_EQ(speaker.updateCount, 1);
  EXPECT_TRUE(speaker.rawEmbeddings.empty());

  speaker.updateMainEmbedding(std::vector<float>{0, 2}, uuid(2), 2.0f, 0.9f);
  // The mean of the history is [0, 1]; blended with [0, 1] it stays there.
  EXPECT_THAT(speaker.currentEmbedding, Pointwise(FloatNear(1e-6f), std::vector<float>{0, 1}));
  EXPECT_EQ(speaker.duration, 3.0f);
  EXPECT_EQ(speaker.updateCount, 2);
  ASSERT_EQ(speaker.rawEmbeddings.size(), 1u);
  EXPECT_EQ(speaker.rawEmbeddings[0].segmentId, uuid(2));
}

TEST(Speaker, MergeKeepsTheNewestFiftyAndSumsTheCounts) {
  Speaker first("1", "a", axis(4, 0), 3.0f);
  Speaker second("2", "b", axis(4, 1), 4.0f);
  first.rawEmbeddings = history(30, 0, 1000);    // seconds 0 to 29
  second.rawEmbeddings = history(30, 15, 2000);  // seconds 15 to 44
  first.updateCount = 5;
  second.updateCount = 7;
  first.mergeWith(second, "merged");
  ASSERT_EQ(first.rawEmbeddings.size(), 50u);
  EXPECT_EQ(first.rawEmbeddings.front().timestamp, at(44));
  EXPECT_EQ(first.rawEmbeddings.back().timestamp, at(10));
  // Among equal times this speaker's entries stay ahead.
  const auto at29 = std::find_if(first.rawEmbeddings.begin(), first.rawEmbeddings.end(),
                                 [](const RawEmbedding& e) { return e.timestamp == at(29); });
  EXPECT_EQ(at29->segmentId, uuid(1000 + 29));
  EXPECT_EQ(first.duration, 7.0f);
  EXPECT_EQ(first.updateCount, 12);
  EXPECT_EQ(first.name, "merged");
  EXPECT_EQ(second.rawEmbeddings.size(), 30u);
}

TEST(Speaker, RemovingEntriesRecalculatesButKeepsTheLastMean) {
  Speaker speaker("1", std::nullopt, axis(2, 0), 0);
  speaker.addRawEmbedding(RawEmbedding(uuid(1), axis(2, 1), at(0)));
  EXPECT_FALSE(speaker.removeRawEmbedding(uuid(9)).has_value());
  const auto removed = speaker.removeRawEmbedding(uuid(1));
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->segmentId, uuid(1));
  EXPECT_TRUE(speaker.rawEmbeddings.empty());
  EXPECT_THAT(speaker.currentEmbedding, ElementsAre(0, 1));
}

TEST(Speaker, SendableIdsAreNumbersOrStableHashes) {
  struct Case {
    std::string id;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {{"7", 7},
                        {"+7", 7},
                        {"-3", -3},
                        {"0042", 42},
                        {"abc", {}},
                        {"", {}},
                        {"+-1", {}},
                        {"1.5", {}},
                        {"99999999999999999999", {}},
                        {"9223372036854775807", INT64_MAX}};
  for (const auto& c : cases) {
    const auto sendable = Speaker(c.id, std::nullopt, std::vector<float>{1}, 0).toSendable();
    if (c.expected) {
      EXPECT_EQ(sendable.id, *c.expected) << c.id;
    } else {
      EXPECT_GE(sendable.id, 0) << c.id;
      EXPECT_EQ(sendable.id, Speaker(c.id, std::nullopt, std::vector<float>{1}, 0).toSendable().id);
    }
  }
  // FNV-1a 64 of "abc" is 0xe71fa2190541574b; the sign bit is cleared.
  EXPECT_EQ(Speaker("abc", std::nullopt, std::vector<float>{1}, 0).toSendable().id, 0x671fa2190541574bll);

  SendableSpeaker value{4, "", 1.0f, {}, at(0), at(0)};
  EXPECT_EQ(value.displayName(), "Speaker #4");
  value.name = "Ann";
  EXPECT_EQ(value.displayName(), "Ann");
  SendableSpeaker same = value;
  same.duration = 9;
  EXPECT_EQ(value, same);
  EXPECT_EQ(std::hash<SendableSpeaker>()(value), std::hash<SendableSpeaker>()(same));
}

TEST(Speaker, JsonRoundTripKeepsEveryValueAsStored) {
  Speaker speaker("5", "Ann", axis(3, 1), 2.5f, at(1), at(2), true);
  speaker.currentEmbedding = {0.1f, 3.0f, -1e-7f};  // not normalised: taken as stored
  speaker.updateCount = 9;
  speaker.rawEmbeddings.push_back(
      RawEmbedding::asStored(uuid(1), {0.3f, 0.7f}, at(3) + std::chrono::microseconds(1)));
  const std::string json = speaker.toJson();
  EXPECT_EQ(json.find("\"id\":\"5\",\"name\":\"Ann\",\"currentEmbedding\":"), 1u);
  EXPECT_NE(json.find("\"updateCount\":9,\"rawEmbeddings\":[{\"segmentId\":\""), std::string::npos);
  EXPECT_NE(json.find("\"isPermanent\":true}"), std::string::npos);

  const Speaker back = Speaker::fromJson(json);
  EXPECT_EQ(back.id(), "5");
  EXPECT_EQ(back.name, "Ann");
  EXPECT_EQ(back.currentEmbedding, speaker.currentEmbedding);
  EXPECT_EQ(back.duration, 2.5f);
  EXPECT_EQ(back.createdAt, at(1));
  EXPECT_EQ(back.updatedAt, at(2));
  EXPECT_EQ(back.updateCount, 9);
  ASSERT_EQ(back.rawEmbeddings.size(), 1u);
  EXPECT_EQ(back.rawEmbeddings[0].embedding, speaker.rawEmbeddings[0].embedding);
  EXPECT_EQ(back.rawEmbeddings[0].timestamp, speaker.rawEmbeddings[0].timestamp);
  EXPECT_TRUE(back.isPermanent);

  const auto entry = rawEmbeddingFromJson(toJson(speaker.rawEmbeddings[0]));
  EXPECT_EQ(entry.segmentId, uuid(1));

  std::string missing = json;
  missing.replace(missing.find("\"isPermanent\""), 1, "\"x");
  EXPECT_THROW(Speaker::fromJson(missing), tavrin::foundation::JsonDecodingError);
}

using SpeakerUtilitiesTest = SpeakerLogTest;

TEST_F(SpeakerUtilitiesTest, CosineDistanceCases) {
  struct Case {
    std::vector<float> a, b;
    float expected;
  };
  const Case cases[] = {
      {{1, 0}, {0, 1}, 1},
      {{1, 0}, {1, 0}, 0},
      {{1, 0}, {-1, 0}, 2},
      {{2, 0}, {1, 0}, 0},
      {{1, 0}, {1, 0, 0}, kInf},
      {{0, 0}, {1, 0}, kInf},
      {{}, {}, kInf},
      {{3, 4}, {4, 3}, 1 - 24.0f / 25},
  };
  for (const auto& c : cases) {
    const float distance = SpeakerUtilities::cosineDistance(c.a, c.b);
    if (std::isinf(c.expected)) {
      EXPECT_EQ(distance, c.expected);
    } else {
      EXPECT_NEAR(distance, c.expected, 1e-6f);
    }
  }
  EXPECT_TRUE(logged("Invalid embeddings: a.count=2, b.count=3"));
  EXPECT_TRUE(logged("Zero magnitude embedding detected"));
}

TEST_F(SpeakerUtilitiesTest, ValidationAndAssignmentDecisions) {
  EXPECT_FALSE(SpeakerUtilities::validateEmbedding(std::vector<float>{0.05f, 0}));
  EXPECT_TRUE(logged("Low magnitude embedding: 0.05"));
  EXPECT_FALSE(SpeakerUtilities::validateEmbedding(std::vector<float>{1, kInf}));
  EXPECT_TRUE(logged("Embedding contains NaN or Inf"));
  EXPECT_FALSE(SpeakerUtilities::validateEmbedding(std::vector<float>{}));
  EXPECT_TRUE(SpeakerUtilities::validateEmbedding(std::vector<float>{0.2f}));

  using SpeakerUtilities::AssignmentConfig;
  struct Case {
    float distance, duration;
    const AssignmentConfig& config;
    bool assign, update;
    std::string reason;
  };
  const auto& standard = AssignmentConfig::defaultConfiguration();
  const Case cases[] = {
      {0.1f, 0.5f, standard, true, false, "Very high confidence match"},
      {0.1f, 4.0f, standard, true, true, "Very high confidence match"},
      {0.4f, 5.0f, standard, true, true, "Sufficient confidence and duration"},
      {0.5f, 5.0f, standard, true, false, "Sufficient confidence and duration"},
      {0.5f, 0.5f, standard, false, false, "Duration too short"},
      {0.7f, 10.0f, standard, false, false, "Distance too far"},
      {0.6f, 5.0f, AssignmentConfig::strict(), false, false, "Distance too far"},
  };
  for (const auto& c : cases) {
    const auto decision = SpeakerUtilities::makeAssignmentDecision(c.distance, c.duration, c.config);
    EXPECT_EQ(decision.shouldAssign, c.assign) << c.distance << " " << c.duration;
    EXPECT_EQ(decision.shouldUpdate, c.update) << c.distance << " " << c.duration;
    EXPECT_EQ(decision.reason, c.reason);
    EXPECT_FLOAT_EQ(decision.confidence, 1 - c.distance);
  }
}

TEST_F(SpeakerUtilitiesTest, CreationFailsWithItsReason) {
  const auto& standard = SpeakerUtilities::AssignmentConfig::defaultConfiguration();
  const auto tooShort =
      SpeakerUtilities::prepareSpeakerCreation("3", std::nullopt, 2.5f, axis(4, 0), standard);
  ASSERT_TRUE(std::holds_alternative<std::string>(tooShort));
  EXPECT_EQ(std::get<std::string>(tooShort), "Duration 2.5 < minimum 4.0");
  EXPECT_EQ(SpeakerUtilities::createSpeaker("3", std::nullopt, 5, axis(4, 0, 0.01f), standard), nullptr);
  EXPECT_TRUE(logged("Failed to create speaker: Invalid embedding: failed quality checks"));

  const auto speaker =
      SpeakerUtilities::createSpeaker("3", std::nullopt, 5, std::vector<float>{3, 4}, standard);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(speaker->name, "Speaker 3");
  EXPECT_THAT(speaker->currentEmbedding, Pointwise(FloatNear(1e-6f), std::vector<float>{0.6f, 0.8f}));
  EXPECT_TRUE(speaker->rawEmbeddings.empty());
}

TEST_F(SpeakerUtilitiesTest, HistoryValueOperations) {
  auto appended = SpeakerUtilities::appendRawEmbedding(history(3, 0, 10), axis(4, 2), uuid(99), at(9), 3);
  ASSERT_TRUE(appended.has_value());
  EXPECT_EQ(appended->history.size(), 3u);
  EXPECT_EQ(appended->history.front().segmentId, uuid(11));
  EXPECT_TRUE(appended->shouldRecalculate);
  appended = SpeakerUtilities::appendRawEmbedding({}, axis(4, 2), uuid(99), at(9), 3);
  EXPECT_EQ(appended->history.size(), 1u);
  EXPECT_FALSE(appended->shouldRecalculate);
  EXPECT_FALSE(SpeakerUtilities::appendRawEmbedding({}, axis(4, 2, 0.01f), uuid(99), at(9), 3).has_value());

  const auto removed = SpeakerUtilities::removeRawEmbedding(uuid(10), history(1, 0, 10));
  EXPECT_TRUE(removed.history.empty());
  ASSERT_TRUE(removed.removed.has_value());
  EXPECT_FALSE(removed.shouldRecalculate);

  const auto merged = SpeakerUtilities::mergeRawEmbeddings(history(2, 0, 10), history(2, 5, 20), 3);
  ASSERT_EQ(merged.history.size(), 3u);
  EXPECT_EQ(merged.history[0].timestamp, at(6));
  EXPECT_EQ(merged.history[2].timestamp, at(1));
  EXPECT_TRUE(merged.mainEmbedding.has_value());
  EXPECT_FALSE(SpeakerUtilities::mergeRawEmbeddings({}, {}, 3).mainEmbedding.has_value());

  EXPECT_FALSE(SpeakerUtilities::updateSpeakerEmbedding(axis(4, 0), {}, axis(4, 1), uuid(1), 1, 0.5f, 0.9f, 1)
                   .has_value());
  const auto updated =
      SpeakerUtilities::updateSpeakerEmbedding(axis(4, 0), {}, axis(4, 1, 2), uuid(1), 1, 2, 0.9f, 1);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->updatedDuration, 3.0f);
  ASSERT_TRUE(updated->updatedMainEmbedding.has_value());
  EXPECT_GT((*updated->updatedMainEmbedding)[0], (*updated->updatedMainEmbedding)[1]);
  EXPECT_THAT(updated->updatedRawEmbeddings[0].embedding, ElementsAre(0, 1, 0, 0));

  EXPECT_FALSE(SpeakerUtilities::blendEmbeddings(std::vector<float>{}, axis(4, 1), 0.5f).has_value());
  EXPECT_FALSE(SpeakerUtilities::averageEmbedding({}).has_value());
  const auto closest = SpeakerUtilities::findClosestSpeaker(
      axis(2, 0), {std::make_shared<Speaker>("a", std::nullopt, axis(2, 1), 0),
                   std::make_shared<Speaker>("b", std::nullopt, std::vector<float>{1, 1}, 0),
                   std::make_shared<Speaker>("c", std::nullopt, std::vector<float>{1, 1}, 0)});
  EXPECT_EQ(closest->id(), "b");
}

}  // namespace
}  // namespace vocalframe::diarization
