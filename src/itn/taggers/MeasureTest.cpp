#include "itn/taggers/Measure.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"
#include "itn/taggers/MeasureUnits.h"

namespace tavrin::itn {
namespace {

TEST(MeasureTest, WritesNumberAndUnit) {
  const TaggerCase cases[] = {
      {"five kilometers", "5 km"},
      {"three point five kilograms", "3.5 kg"},
      {"minus ten degrees celsius", "-10 °C"},
      {"twenty degrees fahrenheit", "20 °F"},
      {"five percent", "5 %"},
      {"five hundred megabytes", "500 mb"},
      {"five square feet", "5 sq ft"},
      {"five square kilometers", "5 km²"},
      {"two cubic meters", "2 m³"},
      {"sixty miles per hour", "60 mph"},
      {"two kilograms force per square centimeter", "2 kgf/cm²"},
      {"five kilometers per hour", "5 km/h"},
      {"ten meters per second", "10 m/s"},
      {"ten gigabits per second", "10 gbps"},
      {"five per square kilometer", "5 /km²"},
      {"five kilograms per square meter", std::nullopt},
      {"five kilowatt hours", std::nullopt},
      {"five kilo watt hours", "5 kWh"},
      {"five minutes", std::nullopt},
      {"five", std::nullopt},
      // Mega and giga keep their capital symbols.
      {"two megawatts", "2 MW"},
      {"one megawatt", "1 MW"},
      {"three gigawatts", "3 GW"},
      {"four giga watt hours", "4 GWh"},
      {"five mega siemens", "5 MS"},
  };
  expectTaggerCases(tagMeasure, cases);
}

TEST(MeasureUnitsTest, LooksUpLoneUnitWords) {
  const TaggerCase cases[] = {
      {"hour", "h"},
      {"hours", "h"},
      {"kilometers per hour", "km/h"},
      {"kilometer per hour", std::nullopt},
      {"second", "s"},
      {"minutes", "min"},
      {"litres", "l"},
      {"decimeter", "dm"},
      {"celsius", std::nullopt},
      {"degrees celsiu", "°C"},
      {"parsec", std::nullopt},
  };
  expectTaggerCases(
      [](std::string_view unit) {
        const auto symbol = unitSymbol(unit);
        return symbol ? std::optional<std::string>(std::string(*symbol)) : std::nullopt;
      },
      cases);
  EXPECT_EQ(measureUnits().size(), 90u);
}

}  // namespace
}  // namespace tavrin::itn
