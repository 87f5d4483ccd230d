#include "itn/CustomRules.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "itn/Text.h"

namespace tavrin::itn {
namespace {

struct CustomRule {
  std::string key;  // lower-cased spoken form, not trimmed
  std::string written;
};

class CustomRuleStore {
 public:
  void add(std::string key, std::string_view written) {
    std::unique_lock lock(mutex_);
    const auto found =
        std::find_if(rules_.begin(), rules_.end(), [&](const CustomRule& rule) { return rule.key == key; });
    if (found != rules_.end()) {
      found->written = written;
    } else {
      rules_.push_back({std::move(key), std::string(written)});
    }
  }

  bool remove(const std::string& key) {
    std::unique_lock lock(mutex_);
    return std::erase_if(rules_, [&](const CustomRule& rule) { return rule.key == key; }) > 0;
  }

  void clear() {
    std::unique_lock lock(mutex_);
    rules_.clear();
  }

  std::size_t count() const {
    std::shared_lock lock(mutex_);
    return rules_.size();
  }

  std::size_t longestWords() const {
    std::shared_lock lock(mutex_);
    std::size_t longest = 0;
    for (const auto& rule : rules_) longest = std::max(longest, splitWords(rule.key).size());
    return longest;
  }

  std::optional<std::string> find(std::string_view key) const {
    std::shared_lock lock(mutex_);
    for (const auto& rule : rules_) {
      if (rule.key == key) return rule.written;
    }
    return std::nullopt;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<CustomRule> rules_;  // guarded by mutex_; insertion order, unique keys
};

// Never destroyed, so normalising on a thread that outlives static destruction stays safe.
CustomRuleStore& customRuleStore() {
  static auto* store = new CustomRuleStore;
  return *store;
}

}  // namespace

void addCustomRule(std::string_view spoken, std::string_view written) {
  customRuleStore().add(lowercased(spoken), written);
}

bool removeCustomRule(std::string_view spoken) { return customRuleStore().remove(lowercased(spoken)); }

void clearCustomRules() { customRuleStore().clear(); }

std::size_t customRuleCount() { return customRuleStore().count(); }

std::size_t longestCustomRuleWords() { return customRuleStore().longestWords(); }

std::optional<std::string> lookupCustomRule(std::string_view text) {
  const std::string lower = lowercased(text);
  return customRuleStore().find(trimWhitespace(lower));
}

}  // namespace tavrin::itn
