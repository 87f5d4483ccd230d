#pragma once
// The AT-SPI interfaces that Qt's accessibility bridge serves, as the AT-SPI protocol declares
// them: each method's arguments, by what each one names on the element (which gives its D-Bus
// type), whether the bridge answers the method at all, and each property's type, for checking a
// call before the bridge reads its arguments. Plain data; any thread.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::platform {

// What an argument names on the element the call is sent to, which bounds its value.
enum class AtspiArgumentKind {
  childIndex,       // one of the element's children
  actionIndex,      // one of its actions
  row,              // a row of its table
  column,           // a column of its table
  cellIndex,        // a cell of its table, counted row by row
  selectionIndex,   // one of its text's selections
  readSelection,    // a selection of its text to read, which need not exist: one that does not is empty
  textOffset,       // a position in its text, from 0 to its length; a negative one is its end
  rangeStart,       // where a range of its text starts
  rangeEnd,         // where a range of its text ends; a negative end is the text's end
  givenLength,      // how much of the call's string to take; a negative length takes all of it
  coordinate,       // a point's x or y, or a size: any value
  coordinateType,   // AtspiCoordType
  scrollType,       // AtspiScrollType
  textBoundary,     // AtspiTextBoundaryType
  textGranularity,  // AtspiTextGranularity
  clipType,         // AtspiTextClipType
  localeType,       // AtspiLocaleType
  string,
  flag,
};

// The D-Bus type of an argument of the kind ('i', 'u', 's' or 'b').
char atspiTypeOf(AtspiArgumentKind kind);
// How many values an enumeration kind has (0 to that count less one); none for other kinds.
std::size_t atspiEnumerationSize(AtspiArgumentKind kind);

struct AtspiMethod {
  static constexpr std::size_t kMostArguments = 7;

  std::string_view name;
  std::size_t argumentCount = 0;
  std::array<AtspiArgumentKind, kMostArguments> arguments{};
  // Qt 6.4's bridge neither answers the method nor leaves it to QtDBus: a caller would wait
  // out its whole time-out, or be told that the element is gone.
  bool servedByTheBridge = true;

  std::span<const AtspiArgumentKind> argumentKinds() const { return {arguments.data(), argumentCount}; }
  // The D-Bus signature of its arguments ("iiu").
  std::string signature() const;
};

struct AtspiProperty {
  std::string_view name;
  std::string_view type;
  bool writable = false;
};

struct AtspiInterface {
  std::string_view name;  // "org.a11y.atspi.Text"
  std::span<const AtspiMethod> methods;
  std::span<const AtspiProperty> properties;

  const AtspiMethod* method(std::string_view member) const;
  const AtspiProperty* property(std::string_view propertyName) const;
};

std::span<const AtspiInterface> atspiInterfaces();
// None for an interface the bridge does not serve.
const AtspiInterface* findAtspiInterface(std::string_view name);

}  // namespace tavrin::platform
