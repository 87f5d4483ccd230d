#include "platform/atspi/AtspiCallSweep.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>

#include "platform/atspi/AtspiInterface.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kSweepAnswerLimit = 1s;
// How long a process held up by a loaded machine gets to answer before it counts as frozen.
constexpr auto kSweepPatience = 20s;
constexpr std::int64_t kSweepLargest = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kSweepSmallest = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kSweepLargestUnsigned = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kSweepAtspiPrefix = "org.a11y.atspi.";
constexpr auto kSweepProperties = "org.freedesktop.DBus.Properties";
// The string every call gives, whose length a length argument is measured against.
const std::string kSweepGivenString = "x";
// The longest text a one-line field accepts, in UTF-16 units as the toolkit counts it.
constexpr std::size_t kSweepLongestText = 32767;

// A text of every kind of script a user may type, filled to the longest text a field accepts:
// Latin, right-to-left Hebrew and Arabic, CJK, combining marks, emoji with modifiers and joiners,
// sentences and lines. Cut at a whole character, the rest filled with Latin.
std::string longestMixedText() {
  static const std::string_view pieces[] = {
      "Hello, world. ",
      "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd! ",
      "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u061f ",
      "\u4f60\u597d\u4e16\u754c\u3002",
      "cafe\u0301 n\u0303o ",
      "\U0001F44B\U0001F3FD ",
      "\U0001F468\u200D\U0001F469\u200D\U0001F467. ",
      "https://x.test/a?b=1\n ",
  };
  std::string text;
  std::size_t units = 0;
  for (std::size_t i = 0;; ++i) {
    const std::string_view piece = pieces[i % std::size(pieces)];
    std::size_t pieceUnits = 0;
    for (const char byte : piece) {
      const auto b = static_cast<unsigned char>(byte);
      if ((b & 0xC0) != 0x80) pieceUnits += b >= 0xF0 ? 2 : 1;
    }
    if (units + pieceUnits > kSweepLongestText) break;
    text += piece;
    units += pieceUnits;
  }
  return text + std::string(kSweepLongestText - units, 'x');
}

// Methods that act as a user's click does: within their counts they would press buttons and
// change pages, which other tests do.
bool actsOnTheApp(std::string_view method) {
  return method == "DoAction" || method == "AddRowSelection" || method == "AddColumnSelection" ||
         method == "RemoveRowSelection" || method == "RemoveColumnSelection";
}

bool isIndex(AtspiArgumentKind kind) {
  switch (kind) {
    case AtspiArgumentKind::childIndex:
    case AtspiArgumentKind::actionIndex:
    case AtspiArgumentKind::row:
    case AtspiArgumentKind::column:
    case AtspiArgumentKind::cellIndex:
    case AtspiArgumentKind::selectionIndex:
    case AtspiArgumentKind::readSelection:
      return true;
    default:
      return false;
  }
}

bool isOffset(AtspiArgumentKind kind) {
  return kind == AtspiArgumentKind::textOffset || kind == AtspiArgumentKind::rangeStart ||
         kind == AtspiArgumentKind::rangeEnd;
}

// The values each argument of the kind is called with, besides the ordinary one.
std::vector<std::int64_t> edgesOf(AtspiArgumentKind kind, std::int64_t count) {
  std::vector<std::int64_t> edges;
  if (const auto size = static_cast<std::int64_t>(atspiEnumerationSize(kind)); size > 0) {
    edges = {0, size - 1, size, kSweepLargestUnsigned};
  } else if (kind == AtspiArgumentKind::coordinate) {
    edges = {kSweepSmallest, 0, kSweepLargest};
  } else if (kind == AtspiArgumentKind::givenLength) {
    edges = {-1, 0, count, count + 1, kSweepLargest, kSweepSmallest};
  } else if (kind != AtspiArgumentKind::string && kind != AtspiArgumentKind::flag) {
    edges = {-1, 0, count - 1, count, count + 1, kSweepLargest, kSweepSmallest};
  }
  std::vector<std::int64_t> distinct;
  for (const std::int64_t edge : edges)
    if (std::find(distinct.begin(), distinct.end(), edge) == distinct.end()) distinct.push_back(edge);
  return distinct;
}

// The ordinary value: the first index or position, a range over the whole text, the whole string.
std::int64_t ordinaryValue(AtspiArgumentKind kind, std::int64_t count) {
  return kind == AtspiArgumentKind::rangeEnd || kind == AtspiArgumentKind::givenLength ? count : 0;
}

AtspiArgument argumentOf(AtspiArgumentKind kind, std::int64_t value) {
  switch (atspiTypeOf(kind)) {
    case 'u':
      return {static_cast<std::uint32_t>(value)};
    case 's':
      return {kSweepGivenString};
    case 'b':
      return {true};
    default:
      return {static_cast<std::int32_t>(value)};
  }
}

class ElementSweep {
 public:
  ElementSweep(const AtspiProcessCalls& process, const AtspiProcessRuns& processRuns,
               AtspiSweepReport& report)
      : process_(process), processRuns_(processRuns), report_(report) {}

  // Calls every method of every interface the element offers; false once a call found a fault.
  bool sweep(const std::string& path) {
    path_ = path;
    const auto role = ask("Accessible", "GetRoleName").texts;
    const auto name = property("Accessible", "Name").texts;
    description_ = (role.empty() ? std::string("element") : role.front()) + " \"" +
                   (name.empty() ? std::string() : name.front()) + "\"";
    const auto offered = ask("Accessible", "GetInterfaces").texts;
    const auto offers = [&](std::string_view name) {
      return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    const bool editable = offers("org.a11y.atspi.EditableText") && offers("org.a11y.atspi.Text");
    for (const AtspiInterface& interface : atspiInterfaces()) {
      if (!offers(interface.name)) continue;
      // A text that can be edited is filled anew before each interface, since the edits of one
      // leave it short.
      if (editable && !fill()) return false;
      for (const AtspiMethod& method : interface.methods)
        if (!sweepMethod(interface, method)) return false;
    }
    return true;
  }

  std::vector<std::string> children(const std::string& path) {
    path_ = path;
    std::vector<std::string> paths;
    for (const std::string& text : ask("Accessible", "GetChildren").texts)
      if (text.starts_with('/') && !text.ends_with("/null")) paths.push_back(text);
    return paths;
  }

 private:
  AtspiAnswer ask(std::string_view interface, const std::string& member,
                  std::vector<AtspiArgument> arguments = {}) {
    return process_.send(
        {path_, std::string(kSweepAtspiPrefix) + std::string(interface), member, std::move(arguments)},
        kSweepPatience);
  }
  AtspiAnswer property(std::string_view interface, const std::string& name) {
    return process_.send(
        {path_, kSweepProperties, "Get", {{std::string(kSweepAtspiPrefix) + std::string(interface)}, {name}}},
        kSweepPatience);
  }
  static std::int64_t number(const AtspiAnswer& answer) {
    return answer.numbers.empty() ? 0 : answer.numbers.front();
  }

  // What the element holds now for an argument of the kind.
  std::int64_t countFor(AtspiArgumentKind kind) {
    switch (kind) {
      case AtspiArgumentKind::childIndex:
        return number(property("Accessible", "ChildCount"));
      case AtspiArgumentKind::actionIndex:
        return number(property("Action", "NActions"));
      case AtspiArgumentKind::row:
        return number(property("Table", "NRows"));
      case AtspiArgumentKind::column:
        return number(property("Table", "NColumns"));
      case AtspiArgumentKind::cellIndex:
        return number(property("Table", "NRows")) * number(property("Table", "NColumns"));
      case AtspiArgumentKind::selectionIndex:
      case AtspiArgumentKind::readSelection:
        return number(ask("Text", "GetNSelections"));
      case AtspiArgumentKind::textOffset:
      case AtspiArgumentKind::rangeStart:
      case AtspiArgumentKind::rangeEnd:
        return number(property("Text", "CharacterCount"));
      case AtspiArgumentKind::givenLength:
        return static_cast<std::int64_t>(kSweepGivenString.size());
      default:
        return 0;
    }
  }

  bool fill() {
    static const std::string text = longestMixedText();
    return answered({path_, std::string(kSweepAtspiPrefix) + "EditableText", "SetTextContents", {{text}}});
  }

  bool sweepMethod(const AtspiInterface& interface, const AtspiMethod& method) {
    const auto kinds = method.argumentKinds();
    std::vector<std::int64_t> counts;
    std::vector<std::int64_t> ordinary;
    for (const AtspiArgumentKind kind : kinds) {
      counts.push_back(countFor(kind));
      ordinary.push_back(ordinaryValue(kind, counts.back()));
    }
    std::vector<std::vector<std::int64_t>> valueLists{ordinary};
    for (std::size_t i = 0; i < kinds.size(); ++i)
      for (const std::int64_t edge : edgesOf(kinds[i], counts[i]))
        if (edge != ordinary[i]) {
          valueLists.push_back(ordinary);
          valueLists.back()[i] = edge;
        }
    // Where the call names an offset, each edge meets every value of its enumerations.
    if (std::ranges::any_of(kinds, isOffset))
      for (std::size_t i = 0; i < kinds.size(); ++i) valueLists = withEveryValue(valueLists, i, kinds[i]);
    for (const auto& values : valueLists) {
      if (actsOnTheApp(method.name) && withinCounts(kinds, values, counts)) continue;
      AtspiCall call{path_, std::string(interface.name), std::string(method.name), {}};
      for (std::size_t i = 0; i < kinds.size(); ++i)
        call.arguments.push_back(argumentOf(kinds[i], values[i]));
      if (!answered(call)) return false;
    }
    return true;
  }

  // The value lists with the argument `at` of each given its enumeration's every value in turn,
  // where it holds one of them; the same for an argument of another kind.
  static std::vector<std::vector<std::int64_t>> withEveryValue(
      const std::vector<std::vector<std::int64_t>>& valueLists, std::size_t at, AtspiArgumentKind kind) {
    const auto size = static_cast<std::int64_t>(atspiEnumerationSize(kind));
    if (size == 0) return valueLists;
    std::vector<std::vector<std::int64_t>> crossed;
    for (const auto& values : valueLists) {
      if (values[at] >= size) {
        crossed.push_back(values);
        continue;
      }
      for (std::int64_t value = 0; value < size; ++value) {
        crossed.push_back(values);
        crossed.back()[at] = value;
      }
    }
    // The lists that differed in this argument alone are the same now.
    std::vector<std::vector<std::int64_t>> distinct;
    for (auto& values : crossed)
      if (std::find(distinct.begin(), distinct.end(), values) == distinct.end())
        distinct.push_back(std::move(values));
    return distinct;
  }

  static bool withinCounts(std::span<const AtspiArgumentKind> kinds, const std::vector<std::int64_t>& values,
                           const std::vector<std::int64_t>& counts) {
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (isIndex(kinds[i]) && (values[i] < 0 || values[i] >= counts[i])) return false;
    return true;
  }

  // Sends the call and records it; false, with the fault, when it found one.
  bool answered(const AtspiCall& call) {
    AtspiAnswer answer = process_.send(call, kSweepAnswerLimit);
    if (answer.kind == kAtspiNoReply && processRuns_()) {
      // No answer within the limit. A loaded machine may hold the process up for a moment: it
      // must still answer a well-formed call, and this one when asked again.
      const AtspiCall wellFormed{
          "/org/a11y/atspi/accessible/root",
          kSweepProperties,
          "Get",
          {{std::string(kSweepAtspiPrefix) + "Accessible"}, {std::string("ChildCount")}}};
      if (!process_.send(wellFormed, kSweepPatience).replied())
        return fault(endsSoon() ? "the process ended after " : "the process stopped answering after ", call);
      answer = process_.send(call, kSweepAnswerLimit);
      if (answer.kind == kAtspiNoReply && processRuns_())
        return fault("no answer within a second, twice, to ", call);
    }
    report_.calls.push_back({description_, call, answer.kind});
    if (!processRuns_()) return fault("the process ended after ", call);
    return true;
  }

  // A crashed process leaves the bus a moment before it has ended (writing its core file).
  bool endsSoon() const {
    for (int wait = 0; wait < 50; ++wait) {
      if (!processRuns_()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool fault(const std::string& what, const AtspiCall& call) {
    report_.fault = what + describeAtspiCall(call) + " on " + description_ + " (" + call.path + ")";
    return false;
  }

  const AtspiProcessCalls& process_;
  const AtspiProcessRuns& processRuns_;
  AtspiSweepReport& report_;
  std::string path_;
  std::string description_;
};

}  // namespace

std::string describeAtspiCall(const AtspiCall& call) {
  std::string text = call.interface.starts_with(kSweepAtspiPrefix)
                         ? call.interface.substr(kSweepAtspiPrefix.size())
                         : call.interface;
  text += "." + call.member + "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    if (i > 0) text += ", ";
    std::visit(
        [&text](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>)
            text += "\"" + value + "\"";
          else if constexpr (std::is_same_v<Value, bool>)
            text += value ? "true" : "false";
          else
            text += std::to_string(value);
        },
        call.arguments[i].value);
  }
  return text + ")";
}

AtspiSweepReport sweepAtspiCalls(const AtspiProcessCalls& process, const std::string& rootPath,
                                 const AtspiProcessRuns& processRuns, std::set<std::string>& swept) {
  AtspiSweepReport report;
  ElementSweep element(process, processRuns, report);
  std::set<std::string> walked;
  std::vector<std::string> waiting{rootPath};
  while (!waiting.empty()) {
    const std::string path = waiting.back();
    waiting.pop_back();
    if (!walked.insert(path).second) continue;
    // An element swept before may hold new ones (a page made since).
    if (swept.insert(path).second) {
      ++report.elements;
      if (!element.sweep(path)) break;
    }
    const auto children = element.children(path);
    waiting.insert(waiting.end(), children.rbegin(), children.rend());
  }
  return report;
}

}  // namespace tavrin::platform
