// The design system's drawn text as a screen reader meets it: an AppText on the private
// desktop of scripts/with-desktop is found through the accessibility bus as a label named by
// its text, and its new text after a change.
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QVBoxLayout>
#include <future>

#include "platform/atspi/AtspiSession.h"
#include "platform/atspi/AtspiThread.h"
#include "ui/design/AppAccessibility.h"
#include "ui/design/AppPalette.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

std::string atspiTextOf(gchar* text) {
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

// Depth-first: a label of this process named `name` (AT-SPI thread only).
bool hasAtspiLabel(AtspiAccessible* object, const std::string& name, int depth) {
  if (!object || depth > 12) return false;
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(object, &error);
  g_clear_error(&error);
  if (role == ATSPI_ROLE_LABEL && atspiTextOf(atspi_accessible_get_name(object, &error)) == name) {
    g_clear_error(&error);
    return true;
  }
  g_clear_error(&error);
  const gint count = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    g_clear_error(&error);
    const bool found = hasAtspiLabel(child, name, depth + 1);
    if (child) g_object_unref(child);
    if (found) return true;
  }
  return false;
}

bool ownProcessHasAtspiLabel(AtspiSession& session, const std::string& name) {
  const auto found = session.thread().callWithBusTimeout(2000ms, [&name] {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    bool result = false;
    for (gint i = 0; i < count && !result; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
      g_clear_error(&error);
      if (!application) continue;
      const guint pid = atspi_accessible_get_process_id(application, &error);
      g_clear_error(&error);
      if (static_cast<pid_t>(pid) == getpid()) result = hasAtspiLabel(application, name, 0);
      g_object_unref(application);
    }
    g_object_unref(desktop);
    return result;
  });
  return found.value_or(false);
}

// Asks the bus from another thread while this one runs Qt's loop, which answers the bus.
bool becomesAtspiLabel(AtspiSession& session, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto asking = std::async(std::launch::async, [&] { return ownProcessHasAtspiLabel(session, name); });
    while (asking.wait_for(10ms) != std::future_status::ready) QCoreApplication::processEvents();
    if (asking.get()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return false;
}

TEST(AppTextAtspiTest, AScreenReaderReadsTheAccountStatusAsALabelNamedByItsText) {
  if (!std::getenv("TAVRIN_DESKTOP")) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "CI must run this test on the desktop of scripts/with-desktop";
    GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
  }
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
  EXPECT_TRUE(becomesAtspiLabel(*session, "Signed in as ada@example.com"));
  status->setText(QStringLiteral("Signed out."));
  EXPECT_TRUE(becomesAtspiLabel(*session, "Signed out."));
}

}  // namespace
}  // namespace tavrin::platform
