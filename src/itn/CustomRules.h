#pragma once
// Host-defined spoken phrases and the exact written form to produce for each, in one
// process-wide store guarded by a reader-writer lock. Any thread: normalising reads
// under the shared lock, changes take it exclusively.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

// Adds a rule, or replaces the written form of the rule with the same lower-cased spoken form.
void addCustomRule(std::string_view spoken, std::string_view written);

// True when at least one rule was removed.
bool removeCustomRule(std::string_view spoken);

void clearCustomRules();

std::size_t customRuleCount();

// The number of words in the longest rule's spoken form (0 without rules).
std::size_t longestCustomRuleWords();

// The written form of the rule whose spoken form is the whole (trimmed, lower-cased) text.
std::optional<std::string> lookupCustomRule(std::string_view text);

}  // namespace tavrin::itn
