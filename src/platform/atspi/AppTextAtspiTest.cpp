// The design system's drawn text as a screen reader meets it: an AppText on the private
// desktop of scripts/with-desktop is found through the accessibility bus as a label named by
// its text, and its new text after a change.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "platform/atspi/AtspiTestTree.h"
#include "testsupport/PrivateDesktop.h"
#include "ui/design/AppAccessibility.h"
#include "ui/design/AppPalette.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::platform {
namespace {

TEST(AppTextAtspiTest, AScreenReaderReadsTheAccountStatusAsALabelNamedByItsText) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ui::design::installAppAccessibility();
  const auto session = AtspiSession::start();
  ASSERT_TRUE(session) << "the accessibility bus did not answer";
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* status = new ui::design::AppText(QStringLiteral("Signed in as ada@example.com"), 13, QFont::Normal,
                                         ui::design::AppPalette::textPrimary(), 1, &window);
  column->addWidget(status);
  window.setWindowTitle(QStringLiteral("Account"));
  window.show();
  EXPECT_TRUE(becomesAtspiElement(*session, {"label", "Signed in as ada@example.com", std::nullopt}));
  status->setText(QStringLiteral("Signed out."));
  EXPECT_TRUE(becomesAtspiElement(*session, {"label", "Signed out.", std::nullopt}));
}

}  // namespace
}  // namespace tavrin::platform
