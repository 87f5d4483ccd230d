// Any process of the user's session can call the built tavrin app's elements over the
// accessibility bus, an accessibility tool with a bug as well. The toolkit's bridge read a call's
// arguments without looking whether they were there, used table cells without asking whether
// they existed, and trusted indices and offsets, so one call ended or froze the app. Every call
// now gets an answer, an error for one the element cannot serve, and the app lives on.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/atspi/AtspiCallSweep.h"
#include "platform/atspi/AtspiInterface.h"
#include "platform/atspi/AtspiTestTree.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

using platform::AtspiArgument;
using platform::AtspiCall;

constexpr auto kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr auto kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr auto kUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr auto kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr auto kPropertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";
constexpr auto kRoot = "/org/a11y/atspi/accessible/root";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";

std::string atspi(const std::string& interface) { return "org.a11y.atspi." + interface; }

AtspiArgument inVariant(AtspiArgument argument) {
  argument.inVariant = true;
  return argument;
}

// Arguments of the wrong type for each one the signature names (a string where a number goes,
// a number for a string); one argument too many where it names none.
std::vector<AtspiArgument> wronglyTyped(std::string_view signature) {
  if (signature.empty()) return {{std::string("1")}};
  std::vector<AtspiArgument> arguments;
  for (const char type : signature)
    arguments.push_back(type == 's' ? AtspiArgument{std::int32_t{1}} : AtspiArgument{std::string("1")});
  return arguments;
}

std::string describe(const AtspiCall& call) {
  std::ostringstream text;
  text << call.interface << "." << call.member << " with " << call.arguments.size() << " arguments on "
       << call.path;
  return text.str();
}

class TavrinAppAtspiCallsTest : public TavrinAppTest {
 protected:
  // Starts the app with its dashboard and finds its elements on the bus as a tool would.
  void startTheDashboard() {
    seedOnboarded();
    app = start({TAVRIN_APP_PATH});
    ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
    tool = platform::AtspiSession::start();
    ASSERT_TRUE(tool) << "the accessibility bus did not answer";
    const auto item = platform::atspiPathOf(*tool, {"list item", "Dictionary", std::nullopt}, app);
    ASSERT_TRUE(item) << "the dashboard is not on the bus";
    listItem = *item;
    // The settings page has text fields and a control with a value, so that every interface the
    // bridge serves has an element that offers it.
    ASSERT_TRUE(platform::pressAtspiElement(*tool, {"list item", "Settings", std::nullopt}, app));
    const auto everyInterfaceOffered = [&] {
      offering = platform::atspiElementsOfferingEachInterface(*tool, app);
      return std::ranges::all_of(std::array{"Action", "Component", "EditableText", "Table", "Text", "Value"},
                                 [&](const char* interface) { return offering.contains(interface); });
    };
    ASSERT_TRUE(waitForApp(everyInterfaceOffered)) << "the settings page's elements are not on the bus";
    // The dashboard's sidebar, a list whose items are the cells of a table.
    list = offering.at("Table");
  }

  // Sends the call, expects `expected` as the answer's kind, and then that the app still runs
  // and answers a well-formed call.
  void expectAnswer(const AtspiCall& call, const std::string& expected) {
    const auto answer = platform::callAtspiElementOf(*tool, app, call);
    ASSERT_TRUE(answer) << "the app left the accessibility bus after " << describe(call);
    EXPECT_EQ(*answer, expected) << describe(call);
    ASSERT_EQ(::waitpid(app, nullptr, WNOHANG), 0) << "the app ended after " << describe(call);
    const AtspiCall wellFormed{
        kRoot, kProperties, "Get", {{atspi("Accessible")}, {std::string("ChildCount")}}};
    ASSERT_EQ(platform::callAtspiElementOf(*tool, app, wellFormed), "reply")
        << "the app no longer answers after " << describe(call);
  }

  // The path of an element that offers the interface, else the root's.
  std::string elementOffering(const std::string& interface) const {
    const auto found = offering.find(interface);
    return found == offering.end() ? kRoot : found->second;
  }

  // One part of the app that the sweep calls every element of: shown by `bringUp`, and swept from
  // `root` down (the app's whole tree when none; elements swept before are left out).
  struct SweepRow {
    std::string name;
    std::function<void()> bringUp;
    std::optional<platform::AtspiExpectedElement> root;
  };

  // Sweeps each row in turn; returns every call made, once none found a fault.
  std::vector<platform::AtspiSweptCall> sweep(const std::vector<SweepRow>& rows) {
    std::vector<platform::AtspiSweptCall> calls;
    std::set<std::string> swept;
    const auto process = platform::AtspiProcessCalls::of(*tool, app);
    EXPECT_TRUE(process) << "the app is not on the bus";
    if (!process) return calls;
    const auto runs = [&] { return ::waitpid(app, nullptr, WNOHANG) == 0; };
    for (const SweepRow& row : rows) {
      SCOPED_TRACE(row.name);
      if (row.bringUp) row.bringUp();
      if (::testing::Test::HasFatalFailure()) return calls;
      const auto root =
          row.root ? platform::atspiPathOf(*tool, *row.root, app) : std::optional(std::string(kRoot));
      EXPECT_TRUE(root) << "the row's root is not on the bus";
      if (!root) return calls;
      const auto started = std::chrono::steady_clock::now();
      const auto report = platform::sweepAtspiCalls(*process, *root, runs, swept);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      std::cout << "[ sweep    ] " << row.name << ": " << report.elements << " elements, "
                << report.calls.size() << " calls, " << took.count() << " ms\n";
      calls.insert(calls.end(), report.calls.begin(), report.calls.end());
      EXPECT_FALSE(report.fault) << *report.fault << "\n" << log();
      if (report.fault) return calls;
    }
    return calls;
  }

  std::shared_ptr<platform::AtspiSession> tool;
  std::string listItem;
  std::string list;
  std::map<std::string, std::string> offering;
};

// The calls that ended the app, then every method of every interface the bridge serves, each
// without arguments and with arguments of the wrong types, on an element offering it.
TEST_F(TavrinAppAtspiCallsTest, EveryMethodCalledWithoutItsArgumentsOrWithWrongTypesGetsAnErrorAnswer) {
  ASSERT_NO_FATAL_FAILURE(startTheDashboard());
  for (const auto& [interface, member, path] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Accessible", "GetChildAtIndex", kRoot},
           {"Action", "DoAction", kRoot},
           {"Action", "GetName", kRoot},
           {"Component", "Contains", kRoot},
           {"Component", "GetAccessibleAtPoint", kRoot},
           {"EditableText", "SetTextContents", kRoot},
           {"Table", "GetAccessibleAt", list},
       })
    ASSERT_NO_FATAL_FAILURE(expectAnswer({path, atspi(interface), member, {}}, kInvalidArgs));

  for (const platform::AtspiInterface& interface : platform::atspiInterfaces()) {
    const std::string name(interface.name);
    const std::string path = elementOffering(name.substr(name.rfind('.') + 1));
    for (const platform::AtspiMethod& method : interface.methods) {
      const std::string member(method.name);
      if (!method.signature().empty()) {
        ASSERT_NO_FATAL_FAILURE(expectAnswer({path, name, member, {}}, kInvalidArgs));
      }
      ASSERT_NO_FATAL_FAILURE(
          expectAnswer({path, name, member, wronglyTyped(method.signature())}, kInvalidArgs));
    }
  }

  // A property call names the interface and the property in its arguments.
  const std::string accessible = atspi("Accessible");
  for (const auto& [member, arguments] : std::vector<std::pair<std::string, std::vector<AtspiArgument>>>{
           {"Get", {}},
           {"Get", {{accessible}}},
           {"Get", {{std::int32_t{1}}, {std::int32_t{2}}}},
           {"Set", {{accessible}, {std::string("Name")}}},
           {"Set", {{atspi("Application")}, {std::string("Id")}, {std::int32_t{1}}}},
           {"GetAll", {}},
           {"GetAll", {{std::int32_t{1}}}},
       })
    ASSERT_NO_FATAL_FAILURE(expectAnswer({kRoot, kProperties, member, arguments}, kInvalidArgs));
  EXPECT_EQ(terminate(), 0);
}

// Well-typed calls the bridge cannot serve: an interface the element does not offer, a table
// cell the table does not have, a method or property the interface does not have. The calls
// it serves still get its answer.
TEST_F(TavrinAppAtspiCallsTest, CallsTheBridgeCannotServeGetAnErrorAnswer) {
  ASSERT_NO_FATAL_FAILURE(startTheDashboard());
  const std::string table = atspi("Table");
  const AtspiArgument beyond{std::int32_t{99}};
  const AtspiArgument zero{std::int32_t{0}};
  const std::string text = offering.at("Text");
  const std::string value = offering.at("Value");
  const std::vector<std::pair<AtspiCall, std::string>> cases{
      {{listItem, table, "GetAccessibleAt", {zero, zero}}, kUnknownInterface},
      {{listItem, kProperties, "Get", {{table}, {std::string("NRows")}}}, kUnknownInterface},
      {{kRoot, atspi("EditableText"), "SetTextContents", {{std::string("replaced")}}}, kUnknownInterface},
      {{list, table, "IsSelected", {beyond, zero}}, kInvalidArgs},
      {{list, table, "GetRowExtentAt", {beyond, zero}}, kInvalidArgs},
      {{list, table, "GetColumnExtentAt", {zero, beyond}}, kInvalidArgs},
      {{list, table, "GetRowColumnExtentsAtIndex", {beyond}}, kInvalidArgs},
      {{list, table, "GetRowColumnExtentsAtIndex", {{std::int32_t{-1}}}}, kInvalidArgs},
      {{kRoot, atspi("Accessible"), "Explode", {}}, kUnknownMethod},
      {{value, atspi("Value"), "SetCurrentValue", {{1.0}}}, kUnknownMethod},
      {{value,
        kProperties,
        "Set",
        {{atspi("Value")}, {std::string("CurrentValue")}, inVariant({std::string("x")})}},
       kInvalidArgs},
      {{text, kProperties, "Get", {{atspi("Text")}, {std::string("BoundedRanges")}}}, kUnknownProperty},
      {{kRoot, kProperties, "Explode", {}}, kUnknownMethod},
      {{kRoot, kProperties, "Get", {{atspi("Component")}, {std::string("AccessibleAtPoint")}}},
       kUnknownProperty},
      {{kRoot,
        kProperties,
        "Set",
        {{atspi("Accessible")}, {std::string("Name")}, inVariant({std::string("x")})}},
       kPropertyReadOnly},
      {{kRoot,
        kProperties,
        "Set",
        {{atspi("Application")}, {std::string("Id")}, inVariant({std::string("x")})}},
       kInvalidArgs},
      // Served by the bridge.
      {{list, table, "GetAccessibleAt", {zero, zero}}, "reply"},
      {{list, table, "IsSelected", {zero, zero}}, "reply"},
      {{list, table, "GetRowAtIndex", {zero}}, "reply"},
      {{list, table, "GetColumnAtIndex", {zero}}, "reply"},
      {{list, kProperties, "Get", {{table}, {std::string("NRows")}}}, "reply"},
      {{listItem, atspi("Action"), "GetName", {zero}}, "reply"},
      {{kRoot, atspi("Accessible"), "GetChildAtIndex", {zero}}, "reply"},
      {{kRoot, atspi("Application"), "GetLocale", {{std::uint32_t{0}}}}, "reply"},
      {{text, atspi("Text"), "GetText", {zero, {std::int32_t{-1}}}}, "reply"},
      {{value, kProperties, "Get", {{atspi("Value")}, {std::string("CurrentValue")}}}, "reply"},
      {{kRoot, "org.freedesktop.DBus.Introspectable", "Introspect", {}}, "reply"},
  };
  for (const auto& [call, expected] : cases) ASSERT_NO_FATAL_FAILURE(expectAnswer(call, expected));
  EXPECT_EQ(terminate(), 0);
}

// Some accessibility tools ask an element for all its properties at once, which the bridge does
// not serve; QtDBus answers such a call.
TEST_F(TavrinAppAtspiCallsTest, AToolAskingForAllPropertiesAtOnceGetsAnAnswer) {
  ASSERT_NO_FATAL_FAILURE(startTheDashboard());
  const auto answer =
      platform::callAtspiElementOf(*tool, app, {kRoot, kProperties, "GetAll", {{atspi("Accessible")}}});
  ASSERT_TRUE(answer) << "the app left the accessibility bus";
  EXPECT_NE(*answer, "org.freedesktop.DBus.Error.NoReply") << "the app ended without answering";
  EXPECT_EQ(::waitpid(app, nullptr, WNOHANG), 0) << "the app ended";
  EXPECT_TRUE(platform::becomesAtspiElement(*tool, {"list item", "Dictionary", std::nullopt}, app))
      << "the app no longer answers";
  EXPECT_EQ(terminate(), 0);
}

// The sweep's answer to `call` on the element named `element` ("text \"Base URL\""), if it made it.
std::optional<std::string> sweptAnswer(const std::vector<platform::AtspiSweptCall>& calls,
                                       const std::string& element, const std::string& call) {
  for (const auto& swept : calls)
    if (swept.element == element && platform::describeAtspiCall(swept.call) == call) return swept.answer;
  return std::nullopt;
}

// Every element of every dashboard page and of the Add-word sheet, every method at the edges of
// its counts, each text that can be edited filled to the longest text it accepts. A scroll area's
// child one past its end ended the app; a "to the end" range or length froze it; an unanswered
// method held its caller for the whole bus time-out.
TEST_F(TavrinAppAtspiCallsTest, EveryElementOfTheDashboardAnswersEveryMethodAtTheEdgesOfItsCounts) {
  ASSERT_NO_FATAL_FAILURE(startTheDashboard());
  const auto page = [&](const std::string& title, const platform::AtspiExpectedElement& onThePage) {
    return SweepRow{
        title,
        [this, title, onThePage] {
          ASSERT_TRUE(platform::pressAtspiElement(*tool, {"list item", title, std::nullopt}, app));
          ASSERT_TRUE(platform::becomesAtspiElement(*tool, onThePage, app)) << log();
        },
        std::nullopt};
  };
  const auto calls = sweep({
      page("Settings", {"text", "Base URL", std::nullopt}),
      page("Dashboard", {"push button", "Clear Activity", std::nullopt}),
      page("Dictionary", {"push button", "Add word\u2026", std::nullopt}),
      page("Snippets", {"push button", "Add snippet...", std::nullopt}),
      page("Ask", {"text", "Instructions", std::nullopt}),
      {"the Add-word sheet",
       [this] {
         ASSERT_TRUE(platform::pressAtspiElement(*tool, {"list item", "Dictionary", std::nullopt}, app));
         ASSERT_TRUE(
             platform::pressAtspiElement(*tool, {"push button", "Add word\u2026", std::nullopt}, app));
         ASSERT_TRUE(platform::becomesAtspiElement(*tool, {"label", "Add word", std::nullopt}, app)) << log();
       },
       std::nullopt},
  });
  ASSERT_FALSE(HasFailure());
  // The calls that ended or froze the app are rows of the sweep: clamped, a range to the end and a
  // length past the string are served; a method the bridge does not answer is refused at once.
  const std::string baseURL = "text \"Base URL\"";
  EXPECT_EQ(sweptAnswer(calls, baseURL, "Text.GetRangeExtents(0, 2147483647, 0)"), "reply");
  EXPECT_EQ(sweptAnswer(calls, baseURL, "EditableText.InsertText(0, \"x\", 2147483647)"), "reply");
  EXPECT_EQ(sweptAnswer(calls, baseURL, "Text.GetBoundedRanges(0, 0, 0, 0, 0, 0, 0)"),
            "org.freedesktop.DBus.Error.NotSupported");
  // Filled to the longest text it accepts in every script: the word or sentence at its end, where
  // the caret sits after typing, froze the app for good, and a range's extents took seconds.
  for (const std::string call :
       {"Text.GetTextAtOffset(32767, 1)", "Text.GetTextAtOffset(32767, 2)", "Text.GetTextAtOffset(32767, 3)",
        "Text.GetTextAtOffset(32767, 4)", "Text.GetTextAtOffset(-1, 3)", "Text.GetStringAtOffset(32767, 1)",
        "Text.GetRangeExtents(0, -1, 0)", "Text.GetRangeExtents(0, 32767, 1)"})
    EXPECT_EQ(sweptAnswer(calls, baseURL, call), "reply") << call;
  // A screen reader asks for the first selection at every focus and caret move: one that does not
  // exist is an empty one.
  for (const std::string call : {"Text.GetSelection(0)", "Text.GetSelection(1)", "Text.GetSelection(-1)"})
    EXPECT_EQ(sweptAnswer(calls, baseURL, call), "reply") << call;
  EXPECT_EQ(terminate(), 0);
}

// Every element of the set-up window a new user meets first.
TEST_F(TavrinAppAtspiCallsTest, EveryElementOfTheSetUpWindowAnswersEveryMethodAtTheEdgesOfItsCounts) {
  registry.route("GET", recogniserListing, testsupport::ScriptedResponse::ok().streamed({"["}).stalled());
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([] { return hasWindowOfSize("600x560"); })) << "no onboarding window";
  tool = platform::AtspiSession::start();
  ASSERT_TRUE(tool) << "the accessibility bus did not answer";
  ASSERT_TRUE(platform::becomesAtspiElement(*tool, {"push button", "Continue", std::nullopt}, app)) << log();
  sweep({{"the set-up window", {}, std::nullopt}});
  EXPECT_EQ(terminate(), 0);
}

// The pill during a recording and the Ask card with an answer: elements the app draws itself,
// answering the same calls at the same edges.
TEST_F(TavrinAppAtspiCallsTest, EveryElementOfThePillAndTheAskCardAnswersEveryMethodAtTheEdgesOfItsCounts) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  tavrinBackend.server.route(
      "POST", "/v1/ai/compose-drafts/stream",
      testsupport::ScriptedResponse::ok().streamed({askResponseLine("answer", "The capital of France.")}));
  std::optional<testsupport::BackgroundProcess> window;
  showTheSelectedTextToASignedInUser(window, tavrinBackend, identity);
  tool = platform::AtspiSession::start();
  ASSERT_TRUE(tool) << "the accessibility bus did not answer";
  holdingInQuiet("Super_R", [&] {
    sweep({{"the pill during a recording",
            [this] {
              ASSERT_TRUE(platform::becomesAtspiElement(*tool, {"frame", "Recording", ""}, app)) << log();
            },
            platform::AtspiExpectedElement{"frame", "Recording", ""}}});
    return true;
  });
  ASSERT_FALSE(HasFailure());
  speakHolding("Alt_R", "make it polite");
  sweep({{"the Ask card with an answer",
          [this] {
            ASSERT_TRUE(waitForApp([&] { return logged("compose.draft.presented"); })) << log();
            ASSERT_TRUE(platform::becomesAtspiElement(*tool, {"push button", "Copy", std::nullopt}, app));
          },
          platform::AtspiExpectedElement{"frame", "Ask", ""}}});
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
