#include "insertion/SecureInputGuard.h"

#include "foundation/UnicodeText.h"

namespace tavrin::insertion {

namespace {

bool looksSecure(const std::optional<std::string>& name) {
  if (!name) return false;
  std::string lowered = foundation::lowercased(*name);
  return lowered == "axsecuretextfield" || lowered.find("secure") != std::string::npos ||
         lowered.find("password") != std::string::npos;
}

}  // namespace

bool SecureInputGuard::isSecureField(const std::optional<std::string>& role,
                                     const std::optional<std::string>& subrole) {
  return looksSecure(role) || looksSecure(subrole);
}

SecureInputGuard::Evaluation SecureInputGuard::classify(std::optional<std::string> role,
                                                        std::optional<std::string> subrole,
                                                        std::optional<AppCategory> appCategory,
                                                        std::optional<std::string> appBundleID) {
  Evaluation evaluation;
  evaluation.isBlocked = isSecureField(role, subrole);
  if (evaluation.isBlocked) evaluation.reason = BlockReason::secureTextFieldFocused;
  evaluation.role = std::move(role);
  evaluation.subrole = std::move(subrole);
  evaluation.appCategory = appCategory;
  evaluation.appBundleID = std::move(appBundleID);
  return evaluation;
}

SecureInputGuard::Evaluation SecureInputGuard::evaluate(InsertionAccessibility& accessibility,
                                                        std::optional<AppCategory> appCategory,
                                                        std::optional<std::string> appBundleID) {
  ElementRef element =
      accessibility.focusedElement("secure_input.ax.focused_app", "secure_input.ax.focused_element");
  if (!element) return classify(std::nullopt, std::nullopt, appCategory, std::move(appBundleID));
  auto role = accessibility.readStringAttribute(element, kRoleAttribute, "secure_input.ax.read_string");
  auto subrole = accessibility.readStringAttribute(element, kSubroleAttribute, "secure_input.ax.read_string");
  return classify(std::move(role), std::move(subrole), appCategory, std::move(appBundleID));
}

Metadata SecureInputGuard::Evaluation::diagnosticMetadata() const {
  Metadata metadata{
      {"secureInputBlocked", isBlocked ? "true" : "false"},
      {"secureInputReason", reason ? rawText(*reason) : "none"},
      {"secureInputRole", role.value_or("nil")},
      {"secureInputSubrole", subrole.value_or("nil")},
      {"appCategory", categoryText(appCategory)},
  };
  if (appBundleID) metadata["appBundleID"] = *appBundleID;
  return metadata;
}

}  // namespace tavrin::insertion
