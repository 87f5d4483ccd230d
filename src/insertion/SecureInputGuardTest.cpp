#include "insertion/SecureInputGuard.h"

#include <gtest/gtest.h>

#include "insertion/InsertionFakes.h"

namespace tavrin::insertion {
namespace {

using testing::FakeAccessibility;
using testing::FakeField;

TEST(SecureInputGuard, SecureFieldTest) {
  struct Case {
    std::optional<std::string> role, subrole;
    bool secure;
  };
  const Case cases[] = {
      {"AXTextField", "AXSecureTextField", true}, {"password text", std::nullopt, true},
      {"CustomPasswordBox", std::nullopt, true},  {std::nullopt, "my-SECURE-entry", true},
      {"AXTextField", std::nullopt, false},       {"text", "entry", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecureInputGuard::isSecureField(c.role, c.subrole), c.secure)
        << c.role.value_or("-") << "/" << c.subrole.value_or("-");
  }
}

TEST(SecureInputGuard, EvaluatesTheFocusedElement) {
  FakeAccessibility ax;
  auto field = std::make_shared<FakeField>();
  field->role = "password text";
  ax.focused = field;
  auto evaluation = SecureInputGuard::evaluate(ax, AppCategory::browser, "google-chrome");
  EXPECT_TRUE(evaluation.isBlocked);
  EXPECT_EQ(evaluation.reason, SecureInputGuard::BlockReason::secureTextFieldFocused);
  EXPECT_EQ(evaluation.diagnosticMetadata(), (Metadata{{"secureInputBlocked", "true"},
                                                       {"secureInputReason", "secure_text_field_focused"},
                                                       {"secureInputRole", "password text"},
                                                       {"secureInputSubrole", "nil"},
                                                       {"appCategory", "browser"},
                                                       {"appBundleID", "google-chrome"}}));
  EXPECT_EQ(ax.operations,
            (std::vector<std::string>{"secure_input.ax.focused_app", "secure_input.ax.focused_element",
                                      "secure_input.ax.read_string", "secure_input.ax.read_string"}));
}

TEST(SecureInputGuard, NothingFocusedIsNotBlocked) {
  FakeAccessibility ax;
  auto evaluation = SecureInputGuard::evaluate(ax, std::nullopt, std::nullopt);
  EXPECT_FALSE(evaluation.isBlocked);
  Metadata metadata = evaluation.diagnosticMetadata();
  EXPECT_EQ(metadata.size(), 5u);
  EXPECT_EQ(metadata["secureInputReason"], "none");
  EXPECT_EQ(metadata["secureInputRole"], "nil");
  EXPECT_EQ(metadata["appCategory"], "nil");
}

}  // namespace
}  // namespace tavrin::insertion
