#include "speech/asr/TdtConfig.h"

namespace vocalframe::asr {

TdtConfig TdtConfig::defaultConfig() {
  static const TdtConfig shared{};
  return shared;
}

}  // namespace vocalframe::asr
