// The values a call may bring, checked against what its element holds: every index kind at
// the edges of its count, "to the end" offsets, ranges and lengths clamped, enumerations
// bounded, coordinates left as they are.
#include "platform/atspi/AtspiArgumentCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {
namespace {

constexpr std::int64_t kLargestArgument = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kSmallestArgument = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kLargestEnumeration = std::numeric_limits<std::uint32_t>::max();

// Three children, two actions, a table of 4 rows and 3 columns, a text of 11 characters with
// one selection.
constexpr AtspiElementCounts kCheckedElement{3, 2, 4, 3, 11, 1};

struct ArgumentCase {
  const char* interface;
  const char* method;
  AtspiArgumentValues given;
  std::optional<AtspiArgumentValues> handedOn;  // none: refused
};

void expectChecked(const ArgumentCase& c) {
  const AtspiInterface* interface = findAtspiInterface(std::string("org.a11y.atspi.") + c.interface);
  ASSERT_NE(interface, nullptr) << c.interface;
  const AtspiMethod* method = interface->method(c.method);
  ASSERT_NE(method, nullptr) << c.method;
  std::string values;
  for (const std::int64_t value : c.given) values += std::to_string(value) + " ";
  SCOPED_TRACE(std::string(c.interface) + "." + c.method + "(" + values + ")");
  const AtspiArgumentCheck check = checkAtspiArguments(*method, c.given, kCheckedElement);
  if (!c.handedOn) {
    EXPECT_TRUE(check.refused());
    return;
  }
  EXPECT_FALSE(check.refused()) << check.refusal;
  EXPECT_EQ(check.values, *c.handedOn);
}

TEST(AtspiArgumentCheckTest, AnIndexIsRefusedOutsideItsCount) {
  struct Indexed {
    const char* interface;
    const char* method;
    std::int64_t count;
  };
  for (const auto& [interface, method, count] : {
           Indexed{"Accessible", "GetChildAtIndex", 3},
           Indexed{"Action", "DoAction", 2},
           Indexed{"Action", "GetName", 2},
           Indexed{"Table", "GetRowHeader", 4},
           Indexed{"Table", "GetColumnDescription", 3},
           Indexed{"Table", "GetRowColumnExtentsAtIndex", 12},
           Indexed{"Text", "RemoveSelection", 1},
       }) {
    for (const std::int64_t inside : {std::int64_t{0}, count - 1})
      expectChecked({interface, method, {inside}, AtspiArgumentValues{inside}});
    for (const std::int64_t outside :
         {std::int64_t{-1}, count, count + 1, kLargestArgument, kSmallestArgument})
      expectChecked({interface, method, {outside}, std::nullopt});
  }
  // A selection to read need not exist: one that does not is answered as an empty one.
  for (const std::int64_t any :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, kLargestArgument, kSmallestArgument})
    expectChecked({"Text", "GetSelection", {any}, AtspiArgumentValues{any}});
  // Each of a cell's indices against its own count.
  for (const ArgumentCase& c : {
           ArgumentCase{"Table", "IsSelected", {3, 2}, AtspiArgumentValues{3, 2}},
           ArgumentCase{"Table", "IsSelected", {4, 0}, std::nullopt},
           ArgumentCase{"Table", "IsSelected", {0, 3}, std::nullopt},
           ArgumentCase{"Table", "GetAccessibleAt", {0, -1}, std::nullopt},
           ArgumentCase{"Text", "SetSelection", {1, 0, 2}, std::nullopt},
       })
    expectChecked(c);
}

TEST(AtspiArgumentCheckTest, OffsetsRangesAndLengthsAreClampedToTheText) {
  for (const ArgumentCase& c : {
           ArgumentCase{"Text", "GetRangeExtents", {0, kLargestArgument, 0}, AtspiArgumentValues{0, 11, 0}},
           ArgumentCase{"Text", "GetRangeExtents", {kSmallestArgument, 5, 1}, AtspiArgumentValues{0, 5, 1}},
           ArgumentCase{"Text", "GetRangeExtents", {kLargestArgument, 5, 0}, AtspiArgumentValues{11, 5, 0}},
           ArgumentCase{"Text", "GetText", {0, -1}, AtspiArgumentValues{0, 11}},
           ArgumentCase{"Text", "GetText", {2, kSmallestArgument}, AtspiArgumentValues{2, 11}},
           ArgumentCase{"Text", "GetText", {11, 12}, AtspiArgumentValues{11, 11}},
           // -1 is the text's end to AT-SPI, as to the toolkit.
           ArgumentCase{"Text", "SetCaretOffset", {-1}, AtspiArgumentValues{11}},
           ArgumentCase{"Text", "SetCaretOffset", {12}, AtspiArgumentValues{11}},
           ArgumentCase{"Text", "GetCharacterAtOffset", {kLargestArgument}, AtspiArgumentValues{11}},
           ArgumentCase{"Text", "GetTextAtOffset", {kSmallestArgument, 5}, AtspiArgumentValues{11, 5}},
           ArgumentCase{"Text", "SetSelection", {0, -1, kLargestArgument}, AtspiArgumentValues{0, 0, 11}},
           ArgumentCase{"EditableText", "DeleteText", {3, kLargestArgument}, AtspiArgumentValues{3, 11}},
           ArgumentCase{"EditableText", "PasteText", {kLargestArgument}, AtspiArgumentValues{11}},
           // The length is the string's, in UTF-16 units: "x" has one.
           ArgumentCase{"EditableText", "InsertText", {0, 1, kLargestArgument}, AtspiArgumentValues{0, 1, 1}},
           ArgumentCase{"EditableText", "InsertText", {0, 1, -1}, AtspiArgumentValues{0, 1, 1}},
           ArgumentCase{
               "EditableText", "InsertText", {kLargestArgument, 4, 2}, AtspiArgumentValues{11, 4, 2}},
           ArgumentCase{
               "EditableText", "InsertText", {5, 0, kSmallestArgument}, AtspiArgumentValues{5, 0, 0}},
       })
    expectChecked(c);
}

TEST(AtspiArgumentCheckTest, AnEnumerationIsRefusedOutsideItsValuesAndCoordinatesPass) {
  for (const ArgumentCase& c : {
           ArgumentCase{"Component", "GetExtents", {2}, AtspiArgumentValues{2}},
           ArgumentCase{"Component", "GetExtents", {3}, std::nullopt},
           ArgumentCase{"Component", "GetExtents", {kLargestEnumeration}, std::nullopt},
           ArgumentCase{"Text", "GetTextAtOffset", {0, 6}, AtspiArgumentValues{0, 6}},
           ArgumentCase{"Text", "GetTextAtOffset", {0, 7}, std::nullopt},
           ArgumentCase{"Application", "GetLocale", {6}, std::nullopt},
           ArgumentCase{"Component",
                        "Contains",
                        {kSmallestArgument, kLargestArgument, 0},
                        AtspiArgumentValues{kSmallestArgument, kLargestArgument, 0}},
           ArgumentCase{
               "Component", "SetSize", {-1, kLargestArgument}, AtspiArgumentValues{-1, kLargestArgument}},
       })
    expectChecked(c);
}

}  // namespace
}  // namespace tavrin::platform
