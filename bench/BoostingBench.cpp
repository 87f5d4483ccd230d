// Vocabulary boosting's own work beside the model calls: term-centric rescoring of
// a minute of dictation against 50 terms on precomputed log-probabilities (it runs
// after every dictation), and the BK-tree against a linear scan of 1,000 terms.

#include <benchmark/benchmark.h>

#include <random>

#include "foundation/Json.h"
#include "foundation/UnicodeText.h"
#include "speech/boosting/BKTree.h"
#include "speech/boosting/RescorerTestSupport.h"
#include "speech/boosting/TokenizerJson.h"
#include "speech/boosting/VocabularyRescorer.h"
#include "speech/foundation/StringUtils.h"

namespace {

using namespace vocalframe::boosting;

std::string randomWord(std::mt19937& random, std::size_t minLength, std::size_t maxLength) {
  std::string word;
  const std::size_t length = std::uniform_int_distribution<std::size_t>(minLength, maxLength)(random);
  for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + random() % 26);
  return word;
}

std::vector<CustomVocabularyTerm> randomTerms(std::mt19937& random, std::size_t count) {
  std::vector<CustomVocabularyTerm> terms;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = randomWord(random, 4, 11);
    if (i % 5 == 0) text += " " + randomWord(random, 3, 8);
    auto ids = testing::letterIds(text);
    terms.emplace_back(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
  }
  return terms;
}

// A minute of speech: about 150 words of 2 to 9 letters, a frame per 80 ms, the
// frames spelling the words.
void termCentricRescoringOfAMinute(benchmark::State& state) {
  std::mt19937 random(7);
  auto vocabulary = std::make_shared<CustomVocabularyContext>(randomTerms(random, 50));
  VocabularyRescorer rescorer(vocabulary, testing::letterTokenizer(), {});
  std::string spoken = " ";
  std::vector<vocalframe::asr::TokenTiming> timings;
  std::string transcript;
  while (spoken.size() < 750) {
    const std::string word = randomWord(random, 2, 9);
    const double start = static_cast<double>(spoken.size()) * 0.08;
    spoken += word + " ";
    timings.push_back(testing::timing("\xE2\x96\x81" + word + (random() % 8 == 0 ? "," : ""), start,
                                      static_cast<double>(spoken.size() - 1) * 0.08));
    transcript += (transcript.empty() ? "" : " ") + word;
  }
  const LogProbFrames frames = testing::framesSpelling(spoken);
  for (auto _ : state) {
    auto output = rescorer.rescoreTermCentric(transcript, timings, frames, 0.08, 3.0f, 0.5, 0.52f);
    benchmark::DoNotOptimize(output.text.data());
  }
}
BENCHMARK(termCentricRescoringOfAMinute)->Unit(benchmark::kMillisecond);

std::vector<std::string> queries(std::mt19937& random) {
  std::vector<std::string> words;
  for (int i = 0; i < 100; ++i) words.push_back(randomWord(random, 4, 11));
  return words;
}

void bkTreeSearchOf1000Terms(benchmark::State& state) {
  std::mt19937 random(11);
  const BKTree tree(randomTerms(random, 1000));
  const auto words = queries(random);
  for (auto _ : state) {
    for (const auto& word : words) benchmark::DoNotOptimize(tree.search(word, 2).size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(bkTreeSearchOf1000Terms)->Unit(benchmark::kMicrosecond);

void linearScanOf1000Terms(benchmark::State& state) {
  std::mt19937 random(11);
  const auto terms = randomTerms(random, 1000);
  const auto words = queries(random);
  for (auto _ : state) {
    for (const auto& word : words) {
      const std::string lowered = tavrin::foundation::lowercased(word);
      std::size_t hits = 0;
      for (const auto& term : terms) {
        hits += vocalframe::foundation::StringUtils::levenshteinDistance(lowered, term.textLowercased) <= 2;
      }
      benchmark::DoNotOptimize(hits);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(linearScanOf1000Terms)->Unit(benchmark::kMicrosecond);

// A Unigram vocabulary of 1,024 pieces (every letter, then random pieces of 2 to 6
// letters with and without the word mark) behind NFKC, lower-casing and Metaspace,
// encoding a minute of dictation (about 150 words); items are bytes of text.
void tokenizerEncodingOfAMinute(benchmark::State& state) {
  std::mt19937 random(5);
  using tavrin::foundation::Json;
  const std::string mark = "\xE2\x96\x81";
  Json vocab = Json::array({Json::array({"<unk>", 0.0}), Json::array({mark, -3.0})});
  for (char c = 'a'; c <= 'z'; ++c) vocab.push_back(Json::array({std::string(1, c), -5.0}));
  while (vocab.size() < 1024) {
    const std::string piece = (random() % 2 ? mark : "") + randomWord(random, 2, 6);
    vocab.push_back(Json::array({piece, -1.0 - static_cast<double>(random() % 100) / 25.0}));
  }
  const Json tokenizer = {
      {"normalizer",
       Json{{"type", "Sequence"},
            {"normalizers", Json::array({Json{{"type", "NFKC"}}, Json{{"type", "Lowercase"}}})}}},
      {"pre_tokenizer", Json{{"type", "Metaspace"}, {"replacement", mark}, {"prepend_scheme", "always"}}},
      {"model", Json{{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}}};
  const auto encoder = TokenizerJson::parse(tokenizer.dump());
  std::string text;
  for (int i = 0; i < 150; ++i) text += (i ? " " : "") + randomWord(random, 2, 9);
  for (auto _ : state) benchmark::DoNotOptimize(encoder->encode(text).size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(tokenizerEncodingOfAMinute)->Unit(benchmark::kMicrosecond);

}  // namespace
