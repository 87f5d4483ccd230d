#pragma once
// Whether keyboard focus is in a password field right now: nothing is dictated into,
// pasted into or copied out of one. Blocks only on positive evidence (a focused element
// whose role says secure or password). Stateless; any thread that may call the
// accessibility interface it is given.

#include <functional>
#include <optional>
#include <string>

#include "insertion/InsertionAccessibility.h"
#include "insertion/PasteRecords.h"

namespace tavrin::insertion {

class SecureInputGuard {
 public:
  enum class BlockReason { secureEventInputEnabled, secureTextFieldFocused };

  struct Evaluation {
    bool isBlocked = false;
    std::optional<BlockReason> reason;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<AppCategory> appCategory;
    std::optional<std::string> appBundleID;

    bool operator==(const Evaluation&) const = default;
    Metadata diagnosticMetadata() const;
  };

  static Evaluation evaluate(InsertionAccessibility& accessibility, std::optional<AppCategory> appCategory,
                             std::optional<std::string> appBundleID);
  static bool isSecureField(const std::optional<std::string>& role,
                            const std::optional<std::string>& subrole);
  // Blocked with reason secureTextFieldFocused exactly when the role and subrole say so.
  static Evaluation classify(std::optional<std::string> role, std::optional<std::string> subrole,
                             std::optional<AppCategory> appCategory, std::optional<std::string> appBundleID);
};

// How callers ask for an evaluation (the guard itself, or a stand-in in tests).
using SecureInputEvaluator =
    std::function<SecureInputGuard::Evaluation(std::optional<AppCategory>, std::optional<std::string>)>;

TAVRIN_JSON_ENUM_WIRE(SecureInputGuard::BlockReason, (secureEventInputEnabled, "secure_event_input_enabled"),
                      (secureTextFieldFocused, "secure_text_field_focused"))

}  // namespace tavrin::insertion
