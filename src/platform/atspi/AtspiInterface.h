#pragma once
// The AT-SPI interfaces that Qt's accessibility bridge serves, as the AT-SPI protocol declares
// them: each method's argument signature and each property's type, for checking a call before
// the bridge reads its arguments. Plain data; any thread.

#include <span>
#include <string_view>

namespace tavrin::platform {

// The table cell a method's arguments name, which the bridge uses without asking whether
// the table has it.
enum class AtspiCellArguments { none, rowAndColumn, index };

struct AtspiMethod {
  std::string_view name;
  std::string_view signature;  // of its arguments
  AtspiCellArguments cell = AtspiCellArguments::none;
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
