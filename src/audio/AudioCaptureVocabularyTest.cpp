#include "audio/AudioCaptureVocabulary.h"

#include <gtest/gtest.h>

namespace tavrin::audio {
namespace {

using Route = AudioCaptureResolvedRoute;

TEST(AudioCaptureVocabularyTest, RawValuesAreTheCaseNames) {
  EXPECT_EQ(foundation::wireValue(Route::Policy::explicit_), "explicit");
  EXPECT_EQ(foundation::fromWireValue<Route::Policy>("automaticBuiltInFallback"),
            Route::Policy::automaticBuiltInFallback);
  EXPECT_FALSE(foundation::fromWireValue<Route::Policy>("Explicit"));
  EXPECT_EQ(foundation::fromWireValue<Route::FallbackReason>("explicitDeviceMissing"),
            Route::FallbackReason::explicitDeviceMissing);
}

TEST(AudioCaptureVocabularyTest, StatesCompareByCaseAndPayload) {
  const foundation::Uuid attempt({1, 2, 3, 4, 5, 6, 0x40, 8, 0x80, 10, 11, 12, 13, 14, 15, 16});
  Route route;
  route.captureDevice = {7, "mic", "Mic", false, false, true};
  const AudioCaptureState arming{AudioCaptureState::Arming{attempt, route}};
  const AudioCaptureState capturing{AudioCaptureState::Capturing{attempt, route}};
  EXPECT_NE(arming, capturing);
  auto moved = route;
  moved.topologyGeneration = 1;
  EXPECT_NE(arming, (AudioCaptureState{AudioCaptureState::Arming{attempt, moved}}));
  EXPECT_EQ(
      (AudioCaptureState{AudioCaptureState::Failed{{AudioCaptureFailure::Kind::deviceUnavailable, {}, {}}}}),
      (AudioCaptureState{AudioCaptureState::Failed{{AudioCaptureFailure::Kind::deviceUnavailable, {}, {}}}}));
  EXPECT_NE((AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, "A", {}}),
            (AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, std::nullopt, {}}));
}

}  // namespace
}  // namespace tavrin::audio
