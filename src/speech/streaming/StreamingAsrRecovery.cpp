// The streaming recogniser's vocabulary boosting of confirmed windows and its recovery
// from failed buffers and windows.

#include "speech/streaming/StreamingAsrManager.h"

namespace vocalframe::streaming {

namespace {

using tavrin::runtime::switchTo;
using tavrin::runtime::Task;

}  // namespace

Task<> StreamingAsrManager::configureVocabularyBoosting(
    std::shared_ptr<const asr::CustomVocabularyContext> vocabulary,
    std::shared_ptr<const asr::CtcModels> ctcModels, asr::VocabularyBoostingFactory& factory,
    std::optional<asr::RescorerConfig> config) {
  co_await switchTo(queue_);
  customVocabulary_ = vocabulary;
  asr::KeywordSpotterSettings spotter;
  spotter.blankId = static_cast<int>(ctcModels->vocabularySize());
  ctcSpotter_ = factory.makeKeywordSpotter(*ctcModels, spotter);
  const std::size_t terms = vocabulary->termCount();
  const bool isLargeVocab = terms > 10;
  vocabSizeConfig_ = isLargeVocab ? asr::VocabSizeConfig{0.6f, 2.5f} : asr::VocabSizeConfig{0.5f, 3.0f};
  asr::RescorerSettings settings;
  settings.config = config.value_or(asr::RescorerConfig{});
  vocabularyRescorer_ =
      factory.makeRescorer(ctcSpotter_, vocabulary, ctcModels->defaultCacheDirectory(), settings);
  logger_.info("Vocabulary boosting configured with " + std::to_string(terms) +
               " terms (isLargeVocab: " + (isLargeVocab ? "true" : "false") + ")");
}

Task<std::optional<asr::RescoreOutput>> StreamingAsrManager::applyVocabularyRescoring(
    std::string text, std::vector<asr::TokenTiming> timings, std::vector<float> samples) {
  if (!ctcSpotter_ || !vocabularyRescorer_ || !customVocabulary_ || timings.empty()) co_return std::nullopt;
  auto spotter = ctcSpotter_;
  auto vocabulary = customVocabulary_;
  asr::SpotKeywordsResult spotted;
  co_await switchTo(pool_);
  std::optional<std::string> failure;
  try {
    spotted = spotter->spotKeywordsWithLogProbs(samples, *vocabulary, std::nullopt);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  co_await switchTo(queue_);
  if (failure) {
    logger_.warning("Vocabulary rescoring failed: " + *failure);
    co_return std::nullopt;
  }
  if (spotted.logProbs.empty()) {
    logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
    co_return std::nullopt;
  }
  const float minSimilarity =
      std::max(customVocabulary_->minSimilarity(), vocabSizeConfig_ ? vocabSizeConfig_->minSimilarity : 0.5f);
  const float weight = vocabSizeConfig_ ? vocabSizeConfig_->cbw : 3.0f;
  auto& rescorer = *vocabularyRescorer_;
  asr::RescoreOutput output =
      rescorer.useBKTree() ? rescorer.rescoreWordCentric(text, timings, spotted.logProbs,
                                                         spotted.frameDuration, weight, 0.5, minSimilarity)
                           : rescorer.rescoreTermCentric(text, timings, spotted.logProbs,
                                                         spotted.frameDuration, weight, 0.5, minSimilarity);
  if (!output.wasModified) co_return std::nullopt;
  logger_.info("Vocabulary rescoring applied " + std::to_string(output.replacements.size()) +
               " replacement(s) in streaming chunk");
  for (const auto& replacement : output.replacements) {
    if (replacement.shouldReplace) {
      logger_.debug("  '" + replacement.originalWord + "' \u2192 '" +
                    replacement.replacementWord.value_or("") + "'");
    }
  }
  co_return output;
}

Task<> StreamingAsrManager::attemptErrorRecovery(std::exception_ptr error) {
  logger_.warning("Attempting error recovery for: " + describe(error));
  std::optional<StreamingAsrError> code;
  try {
    std::rethrow_exception(error);
  } catch (const StreamingAsrException& streaming) {
    code = streaming.code();
  } catch (...) {
  }
  if (!code) {
    auto reset = resetDecoderState();
    co_await reset;
    co_return;
  }
  switch (*code) {
    case StreamingAsrError::streamAlreadyExists:
      logger_.error("Stream already exists - cannot recover automatically");
      break;
    case StreamingAsrError::audioBufferProcessingFailed:
      logger_.info("Recovering from audio buffer error");
      break;
    case StreamingAsrError::audioConversionFailed:
      logger_.info("Recovering from audio conversion error");
      break;
    case StreamingAsrError::modelProcessingFailed: {
      logger_.info("Recovering from model processing error - resetting decoder state");
      auto reset = resetDecoderState();
      co_await reset;
      break;
    }
    case StreamingAsrError::invalidConfiguration:
      logger_.error("Configuration error cannot be recovered automatically");
      break;
    case StreamingAsrError::modelsNotLoaded:
      logger_.error("Models not loaded - cannot recover automatically");
      break;
    case StreamingAsrError::bufferOverflow:
      logger_.info("Buffer overflow handled automatically");
      break;
  }
}

// Re-primes the decoder state; when even that fails, builds a new engine from freshly
// loaded models (its decoder states as construction leaves them).
Task<> StreamingAsrManager::resetDecoderState() {
  auto engine = asrManager_;
  if (!engine) co_return;
  const auto source = audioSource_;
  co_await switchTo(pool_);
  std::optional<std::string> primingFailure;
  try {
    engine->initializeDecoderState(source);
  } catch (const std::exception& error) {
    primingFailure = error.what();
  }
  if (!primingFailure) {
    co_await switchTo(queue_);
    logger_.info("Successfully reset decoder state during error recovery");
    co_return;
  }
  logger_.error("Failed to reset decoder state during recovery: " + *primingFailure);
  std::shared_ptr<StreamingAsrEngine> rebuilt;
  std::optional<std::string> rebuildFailure;
  try {
    const asr::AsrModels models = engines_.loadModels();
    auto fresh = engines_.makeEngine();
    engines_.initialize(*fresh, models);
    rebuilt = fresh;
  } catch (const std::exception& error) {
    rebuildFailure = error.what();
  }
  co_await switchTo(queue_);
  if (rebuildFailure) {
    logger_.error("Failed to reinitialize ASR manager during recovery: " + *rebuildFailure);
    co_return;
  }
  asrManager_ = rebuilt;
  logger_.info("Successfully reinitialized ASR manager during error recovery");
}

}  // namespace vocalframe::streaming
