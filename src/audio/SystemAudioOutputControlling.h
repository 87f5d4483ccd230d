#pragma once
// The output-control seam the system audio muter works through: finding output devices,
// whether one is playing, its output channels, and reading and writing one control value
// (the mute flag on the main element, a volume per channel). Every call asks the sound server
// afresh. Main executor only, except observeDeviceChanges' handler (see there).

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "runtime/Subscription.h"

namespace tavrin::audio {

constexpr std::uint32_t fourCharacterCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// One control of an output device, as it is stored in the muting journal.
struct SystemAudioControlAddress {
  static constexpr std::uint32_t kMuteSelector = fourCharacterCode("mute");    // 32-bit unsigned, 1 = muted
  static constexpr std::uint32_t kVolumeSelector = fourCharacterCode("volm");  // 32-bit float, 0...1
  static constexpr std::uint32_t kOutputScope = fourCharacterCode("outp");
  static constexpr std::uint32_t kMainElement = 0;  // other elements are channel numbers from 1

  std::uint32_t selector = 0;
  std::uint32_t scope = kOutputScope;
  std::uint32_t element = kMainElement;
  bool operator==(const SystemAudioControlAddress&) const = default;
  TAVRIN_JSON_FIELDS(SystemAudioControlAddress, selector, scope, element)
};

struct OutputDeviceDescription {
  std::uint32_t id = 0;
  std::string uid;
  std::string name;
  bool operator==(const OutputDeviceDescription&) const = default;
};

// A failed sound-server call: the operation ("read_default_output", "write_uint32_control", ...)
// and the server's status.
class SystemAudioAccessError : public std::runtime_error {
 public:
  SystemAudioAccessError(std::string operation, std::int32_t status);
  const std::string& operation() const { return operation_; }
  std::int32_t status() const { return status_; }

 private:
  std::string operation_;
  std::int32_t status_;
};

class SystemAudioOutputControlling {
 public:
  virtual ~SystemAudioOutputControlling() = default;
  // Throws SystemAudioAccessError ("read_default_output" when there is none).
  virtual OutputDeviceDescription defaultOutputDevice() = 0;
  // The device with exactly this UID, or none. Throws SystemAudioAccessError.
  virtual std::optional<OutputDeviceDescription> device(const std::string& uid) = 0;
  // Whether anything plays on the device; none when unknown.
  virtual std::optional<bool> isRunningSomewhere(std::uint32_t deviceID) = 0;
  // The channel numbers 1...n; empty when unknown.
  virtual std::vector<std::uint32_t> outputChannels(std::uint32_t deviceID) = 0;
  virtual bool hasSettableProperty(std::uint32_t deviceID, const SystemAudioControlAddress& address) = 0;
  // Throw SystemAudioAccessError "read_uint32_control" / "read_float_control".
  virtual std::uint32_t uint32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address) = 0;
  virtual float float32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address) = 0;
  // Throw SystemAudioAccessError "write_uint32_control" / "write_float_control".
  virtual void setUInt32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                              std::uint32_t value) = 0;
  virtual void setFloat32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                               float value) = 0;
  // `onChange` runs on a thread of the sound-server client after an output device appeared or
  // vanished; it must only hand the news on.
  [[nodiscard]] virtual runtime::Subscription observeDeviceChanges(std::function<void()> onChange) = 0;
};

}  // namespace tavrin::audio
