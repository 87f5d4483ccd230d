#include "speech/foundation/AudioFileReader.h"

#include <sndfile.h>

#include <algorithm>

namespace vocalframe::foundation {

struct AudioFileReader::Handle {
  SNDFILE* file = nullptr;
  ~Handle() {
    if (file != nullptr) sf_close(file);
  }
};

AudioFileReader::AudioFileReader(const std::filesystem::path& file) : handle_(std::make_unique<Handle>()) {
  SF_INFO info{};
  handle_->file = sf_open(file.c_str(), SFM_READ, &info);
  if (handle_->file == nullptr) {
    const int code = sf_error(nullptr);
    throw AudioFileError(code, "The audio file \"" + file.filename().string() +
                                   "\" could not be opened: " + sf_error_number(code));
  }
  format_ = AudioFormat{CommonFormat::float32, static_cast<double>(info.samplerate),
                        static_cast<uint32_t>(info.channels), info.channels > 1};
  frames_ = info.frames;
}

AudioFileReader::~AudioFileReader() = default;

int64_t AudioFileReader::read(std::span<float> destination, int64_t frames) {
  frames = std::min<int64_t>(frames, static_cast<int64_t>(destination.size() / format_.channelCount));
  const sf_count_t got = sf_readf_float(handle_->file, destination.data(), frames);
  if (got < frames && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    const int code = sf_error(handle_->file);
    throw AudioFileError(code,
                         std::string("The audio file could not be read: ") + sf_strerror(handle_->file));
  }
  position_ += got;
  return got;
}

}  // namespace vocalframe::foundation
