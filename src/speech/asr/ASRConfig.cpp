#include "speech/asr/ASRConfig.h"

namespace vocalframe::asr {

ASRConfig ASRConfig::defaultConfig() {
  static const ASRConfig shared{16000, TdtConfig::defaultConfig(), true, 480000};
  return shared;
}

}  // namespace vocalframe::asr
