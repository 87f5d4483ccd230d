#include "platform/x11/ShortcutListenerKeyRegistry.h"

#include <gtest/gtest.h>

#include "runtime/Clock.h"

namespace tavrin::insertion {
namespace {

TEST(ShortcutListenerKeyRegistryTest, AnnouncedKeysPassTheListenerOnceEach) {
  runtime::ManualClock clock;
  auto listenerKeys = std::make_shared<shortcuts::SyntheticKeyRegistry>(clock);
  ShortcutListenerKeyRegistry registry(listenerKeys);

  // Control+V as the sender announces it: press Control, press V, release V, release Control.
  registry.willSendSyntheticKeys({{37, true}, {55, true}, {55, false}, {37, false}});

  EXPECT_TRUE(listenerKeys->consume(37, true));
  EXPECT_TRUE(listenerKeys->consume(55, true));
  EXPECT_TRUE(listenerKeys->consume(55, false));
  EXPECT_TRUE(listenerKeys->consume(37, false));
  // Used up: the same key from anyone else is processed like a hardware key.
  EXPECT_FALSE(listenerKeys->consume(55, true));
}

}  // namespace
}  // namespace tavrin::insertion
