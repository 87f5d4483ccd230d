#include "platform/keys/SyntheticKeyRegistry.h"

#include <gtest/gtest.h>

namespace tavrin::shortcuts {
namespace {

using namespace std::chrono_literals;

TEST(SyntheticKeyRegistryTest, EachRegistrationPassesOneMatchingEvent) {
  runtime::ManualClock clock;
  SyntheticKeyRegistry registry(clock);
  registry.registerKeys({{37, true}, {55, true}, {55, false}, {37, false}});
  EXPECT_TRUE(registry.consume(37, true));
  EXPECT_FALSE(registry.consume(37, true));
  EXPECT_TRUE(registry.consume(55, true));
  EXPECT_FALSE(registry.consume(40, true));
  EXPECT_TRUE(registry.consume(55, false));
  EXPECT_TRUE(registry.consume(37, false));
  EXPECT_FALSE(registry.consume(37, false));
}

TEST(SyntheticKeyRegistryTest, UnusedRegistrationsExpire) {
  runtime::ManualClock clock;
  SyntheticKeyRegistry registry(clock);
  registry.registerKeys({{37, true}});
  clock.advance(900ms);
  registry.registerKeys({{55, true}});
  clock.advance(200ms);
  EXPECT_FALSE(registry.consume(37, true));
  EXPECT_TRUE(registry.consume(55, true));
}

}  // namespace
}  // namespace tavrin::shortcuts
