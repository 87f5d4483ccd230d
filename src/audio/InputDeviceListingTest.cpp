#include "audio/InputDeviceListing.h"

#include <gtest/gtest.h>

namespace tavrin::audio {
namespace {

std::vector<std::string> names(const std::vector<AudioInputDeviceInfo>& devices) {
  std::vector<std::string> result;
  for (const auto& d : devices) result.push_back(d.name);
  return result;
}

TEST(InputDeviceListingTest, BuiltInFirstThenByNameIgnoringCase) {
  std::vector<AudioInputDeviceInfo> devices = {
      describeInputDevice({1, "usb-zoom", "zoom recorder", true, InputTransport::other}),
      describeInputDevice({2, "alsa_input.pci", "Internal Mic", true, InputTransport::builtIn}),
      describeInputDevice({3, "usb-alpha", "Alpha Mic", true, InputTransport::other}),
      describeInputDevice({4, "usb-BuiltIn-Dock", "Dock", true, InputTransport::other}),
  };
  sortInputDevices(devices);
  EXPECT_EQ(names(devices), (std::vector<std::string>{"Dock", "Internal Mic", "Alpha Mic", "zoom recorder"}));
}

TEST(InputDeviceListingTest, DescriptionRules) {
  struct Case {
    InputDeviceProperties properties;
    AudioInputDeviceInfo expected;
  };
  const std::vector<Case> cases = {
      {{73, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {73, "unknown-73", "Audio Device 73", false, false, false}},
      {{5, "bluez_input.AA", "Headset", true, InputTransport::bluetooth},
       {5, "bluez_input.AA", "Headset", false, true, true}},
      {{6, "usb-BUILT-IN-x", "Mic", false, InputTransport::other},
       {6, "usb-BUILT-IN-x", "Mic", true, false, false}},
      {{7, "alsa_input.pci-0000", "Laptop", true, InputTransport::builtIn},
       {7, "alsa_input.pci-0000", "Laptop", true, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(describeInputDevice(c.properties), c.expected) << c.expected.uid;
}

TEST(InputDeviceListingTest, EqualNamesKeepTheirOrder) {
  std::vector<AudioInputDeviceInfo> devices = {
      describeInputDevice({9, "b", "Mic", true, InputTransport::other}),
      describeInputDevice({8, "a", "mic", true, InputTransport::other}),
  };
  sortInputDevices(devices);
  EXPECT_EQ(devices[0].id, 9U);
}

}  // namespace
}  // namespace tavrin::audio
