#pragma once
// Connects the keystroke sender to the global shortcut listener of this process: every key
// event the sender announces is registered with the listener's synthetic-key filter, so our
// own paste and copy keys pass the listener unprocessed. Any thread.

#include <memory>

#include "insertion/SyntheticKeyRegistry.h"
#include "platform/keys/SyntheticKeyRegistry.h"

namespace tavrin::insertion {

class ShortcutListenerKeyRegistry final : public SyntheticKeyRegistry {
 public:
  explicit ShortcutListenerKeyRegistry(std::shared_ptr<shortcuts::SyntheticKeyRegistry> listenerKeys)
      : listenerKeys_(std::move(listenerKeys)) {}

  void willSendSyntheticKeys(const std::vector<SyntheticKeyEvent>& events) override;

 private:
  std::shared_ptr<shortcuts::SyntheticKeyRegistry> listenerKeys_;
};

}  // namespace tavrin::insertion
