#include "ui/design/AnimationPresets.h"

#include <gtest/gtest.h>

#include <array>

namespace tavrin::ui::design {
namespace {

using Curve = AnimationCurve;

struct PresetCase {
  const char* name;
  const AnimationPreset& preset;
  Curve curve;
  double duration, response, damping, blend;
  bool repeats;
};

TEST(AnimationPresetsTest, EveryPresetHasItsCurveAndTimes) {
  const std::array cases = {
      PresetCase{"quick", AnimationPresets::quick, Curve::easeOut, 0.12, 0, 0, 0, false},
      PresetCase{"logo", AnimationPresets::logo, Curve::easeOut, 0.16, 0, 0, 0, false},
      PresetCase{"stepChange", AnimationPresets::stepChange, Curve::easeInOut, 0.2, 0, 0, 0, false},
      PresetCase{"dashboardSpring", AnimationPresets::dashboardSpring, Curve::spring, 0, 0.3, 0.8, 0, false},
      PresetCase{"pillSpring", AnimationPresets::pillSpring, Curve::spring, 0, 0.26, 0.86, 0, false},
      PresetCase{"pillFast", AnimationPresets::pillFast, Curve::easeOut, 0.09, 0, 0, 0, false},
      PresetCase{"pillFade", AnimationPresets::pillFade, Curve::easeOut, 0.16, 0, 0, 0, false},
      PresetCase{"pillContent", AnimationPresets::pillContent, Curve::easeOut, 0.14, 0, 0, 0, false},
      PresetCase{"pillIcon", AnimationPresets::pillIcon, Curve::easeInOut, 0.15, 0, 0, 0, false},
      PresetCase{"pillInteractive", AnimationPresets::pillInteractive, Curve::interactiveSpring, 0, 0.1, 0.74,
                 0.25, false},
      PresetCase{"keyCapPulse", AnimationPresets::keyCapPulse, Curve::easeInOut, 2.0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.preset.curve, c.curve) << c.name;
    EXPECT_DOUBLE_EQ(c.preset.duration.count(), c.duration) << c.name;
    EXPECT_DOUBLE_EQ(c.preset.response.count(), c.response) << c.name;
    EXPECT_DOUBLE_EQ(c.preset.dampingFraction, c.damping) << c.name;
    EXPECT_DOUBLE_EQ(c.preset.blendDuration.count(), c.blend) << c.name;
    EXPECT_EQ(c.preset.repeatsForeverAutoReversing, c.repeats) << c.name;
  }
}

TEST(AnimationPresetsTest, LogoAndPillFadeAreEqualButSeparate) {
  EXPECT_EQ(AnimationPresets::logo, AnimationPresets::pillFade);
  EXPECT_NE(&AnimationPresets::logo, &AnimationPresets::pillFade);
  EXPECT_EQ(&AppAnimation::quickEaseOut, &AnimationPresets::quick);
}

}  // namespace
}  // namespace tavrin::ui::design
