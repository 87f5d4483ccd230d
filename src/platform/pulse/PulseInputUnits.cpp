#include "platform/pulse/PulseInputUnits.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "audio/InputConverter.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseQueries.h"

namespace tavrin::platform::pulse {
namespace {

using audio::RecorderError;

constexpr std::uint32_t kMaxChannels = 8;
constexpr pa_usec_t kFragmentMicroseconds = 10'000;

class PulseInputUnit final : public audio::AudioInputUnit {
 public:
  PulseInputUnit(std::shared_ptr<PulseConnection> connection, audio::AudioInputSink& sink,
                 const SourceDescription& source)
      : connection_(std::move(connection)), sink_(sink), deviceID_(source.index) {
    format_.sampleRate = source.sampleRate;
    format_.channelCount = std::min(source.channelCount, kMaxChannels);
  }

  ~PulseInputUnit() override {
    if (!stream_) return;
    PulseConnection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Connects and waits until the stream runs. Throws RecorderError.
  void start(const std::string& sourceName) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format_.sampleRate),
                              static_cast<std::uint8_t>(format_.channelCount)};
    PulseConnection::Lock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), "Dictation", &sampleSpec, nullptr);
    if (!stream_) throw RecorderError::osStatus("pa_stream_new", -connection_->lastError());
    pa_stream_set_state_callback(stream_, &PulseInputUnit::stateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseInputUnit::readable, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &sampleSpec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags) < 0)
      throw RecorderError::osStatus("pa_stream_connect_record", -connection_->lastError());
    connection_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      throw RecorderError::inputDeviceBindingFailed(-connection_->lastError());
    running_ = true;
  }

  audio::AudioDeviceID deviceID() const override { return deviceID_; }
  audio::AudioInputFormat format() const override { return format_; }

 private:
  static void stateChanged(pa_stream* stream, void* self) {
    auto& unit = *static_cast<PulseInputUnit*>(self);
    unit.connection_->signal();
    const auto state = pa_stream_get_state(stream);
    if (unit.running_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      unit.running_ = false;
      unit.sink_.inputFailed(pulseError(pa_context_errno(pa_stream_get_context(stream))));
    }
  }

  // Hands every readable fragment on, in pieces the conversion accepts; holes are dropped.
  static void readable(pa_stream* stream, std::size_t, void* self) {
    auto& unit = *static_cast<PulseInputUnit*>(self);
    const std::size_t frameBytes = sizeof(float) * unit.format_.channelCount;
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        unit.sink_.renderFailed();
        return;
      }
      if (bytes == 0) return;
      if (data) {
        const auto* samples = static_cast<const float*>(data);
        std::size_t frames = bytes / frameBytes;
        while (frames > 0) {
          const auto piece =
              static_cast<std::uint32_t>(std::min<std::size_t>(frames, audio::InputConverter::kMaxFrames));
          unit.sink_.renderInput(samples, piece, unit.format_);
          samples += static_cast<std::size_t>(piece) * unit.format_.channelCount;
          frames -= piece;
        }
      }
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseConnection> connection_;
  audio::AudioInputSink& sink_;
  audio::AudioDeviceID deviceID_;
  audio::AudioInputFormat format_;
  pa_stream* stream_ = nullptr;  // under the connection's lock
  bool running_ = false;         // under the connection's lock
};

}  // namespace

PulseInputUnits::PulseInputUnits(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::unique_ptr<audio::AudioInputUnit> PulseInputUnits::openInputUnit(
    std::optional<audio::AudioDeviceID> device, audio::AudioInputSink& sink) {
  if (!connection_) throw RecorderError::osStatus("pa_context_connect", -PA_ERR_CONNECTIONREFUSED);
  std::vector<SourceDescription> sources;
  std::string defaultName;
  try {
    sources = listSources(*connection_);
    if (!device) defaultName = serverDefaults(*connection_).defaultSourceName;
  } catch (const PulseError& error) {
    throw RecorderError::osStatus(error.operation, -error.code);
  }
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const SourceDescription& s) {
    return !s.isMonitor && (device ? s.index == *device : s.name == defaultName);
  });
  if (source == sources.end()) {
    if (device) throw RecorderError::inputDeviceBindingFailed(-PA_ERR_NOENTITY);
    throw RecorderError(RecorderError::Kind::noInputDevice);
  }
  if (source->channelCount == 0) throw RecorderError(RecorderError::Kind::noInputDevice);
  if (source->sampleRate <= 0) throw RecorderError(RecorderError::Kind::staleHardwareFormat);
  auto unit = std::make_unique<PulseInputUnit>(connection_, sink, *source);
  unit->start(source->name);
  return unit;
}

std::string PulseInputUnits::microphoneAuthorization() {
  return std::string(audio::microphoneAuthorizationName(pulse::microphoneAuthorization(connection_.get())));
}

}  // namespace tavrin::platform::pulse
