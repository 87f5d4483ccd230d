#include "platform/pulse/PulseSoundCues.h"

#include <pulse/pulseaudio.h>

#include <optional>
#include <vector>

#include "platform/pulse/PulseConnection.h"
#include "speech/foundation/AudioFileReader.h"

namespace tavrin::platform::pulse {
namespace {

struct DecodedSound {
  std::uint32_t sampleRate = 0;
  std::uint32_t channelCount = 0;
  std::vector<float> samples;  // interleaved
};

// The whole file in memory; none when it cannot be read or holds no audio.
std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) {
  try {
    vocalframe::foundation::AudioFileReader reader(file);
    const auto& format = reader.processingFormat();
    DecodedSound sound{static_cast<std::uint32_t>(format.sampleRate), format.channelCount, {}};
    std::vector<float> block(4096 * static_cast<std::size_t>(format.channelCount));
    while (const auto frames = reader.read(block, 4096)) {
      sound.samples.insert(sound.samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(frames * format.channelCount));
    }
    if (sound.samples.empty() || sound.sampleRate == 0) return std::nullopt;
    return sound;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class PulseSoundCue final : public audio::SoundCue {
 public:
  PulseSoundCue(std::shared_ptr<PulseConnection> connection, DecodedSound sound)
      : connection_(std::move(connection)), sound_(std::move(sound)) {}
  ~PulseSoundCue() override { stop(); }

  bool isPlaying() override {
    if (!connection_) return false;
    PulseConnection::Lock lock(*connection_);
    return stream_ && !finished_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  void stop() override {
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    release();
  }

  bool play(float volume) override {
    if (!connection_) return false;
    PulseConnection::Lock lock(*connection_);
    release();
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, sound_.sampleRate,
                              static_cast<std::uint8_t>(sound_.channelCount)};
    if (!pa_sample_spec_valid(&sampleSpec)) return false;
    stream_ = pa_stream_new(connection_->context(), "Sound cue", &sampleSpec, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseSoundCue*>(self)->connection_->signal(); },
        this);
    pa_cvolume gain;
    pa_cvolume_set(&gain, sampleSpec.channels, pa_sw_volume_from_linear(volume));
    if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, &gain, nullptr) < 0) {
      release();
      return false;
    }
    connection_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY ||
        pa_stream_write(stream_, sound_.samples.data(), sound_.samples.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
      release();
      return false;
    }
    finished_ = false;
    if (auto* drain = pa_stream_drain(
            stream_, [](pa_stream*, int, void* self) { static_cast<PulseSoundCue*>(self)->finished_ = true; },
            this))
      pa_operation_unref(drain);
    return true;
  }

 private:
  // Under the connection's lock.
  void release() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    finished_ = true;
  }

  std::shared_ptr<PulseConnection> connection_;
  DecodedSound sound_;
  pa_stream* stream_ = nullptr;  // under the connection's lock
  bool finished_ = true;         // under the connection's lock
};

}  // namespace

PulseSoundCues::PulseSoundCues(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::shared_ptr<audio::SoundCue> PulseSoundCues::loadSound(const std::filesystem::path& file) {
  auto sound = decodeSoundFile(file);
  if (!sound) return nullptr;
  return std::make_shared<PulseSoundCue>(connection_, std::move(*sound));
}

}  // namespace tavrin::platform::pulse
