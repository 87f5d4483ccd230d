// The system prompt and user message of formatting requests.

#include <optional>
#include <string>
#include <string_view>

#include "formatting/LLMPostProcessor.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting {
namespace {

constexpr std::string_view kGlobalInstructionKey = "assistantInstructions.globalWriting";
constexpr std::string_view kDictionaryBoostingKey = "dictionaryBoostingEnabled";
constexpr std::size_t kMaxInstructionCharacters = 8000;

// A stored instruction that says something, cut to its first 8000 characters.
std::optional<std::string> storedInstruction(std::string_view key, foundation::UserDefaults& defaults) {
  const std::optional<std::string> stored = defaults.string(key);
  if (!stored) return std::nullopt;
  const std::string_view text = foundation::trimmed(*stored);
  if (text.empty()) return std::nullopt;
  return std::string{foundation::graphemePrefix(text, kMaxInstructionCharacters)};
}

std::vector<std::string> instructionBlocks(foundation::UserDefaults& defaults) {
  std::vector<std::string> blocks;
  if (auto instruction = storedInstruction(kGlobalInstructionKey, defaults)) {
    blocks.push_back(
        "<USER_GLOBAL_INSTRUCTIONS>\nApply these user writing preferences unless they conflict with the "
        "current "
        "request:\n" +
        *instruction + "\n</USER_GLOBAL_INSTRUCTIONS>");
  }
  return blocks;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

std::string appendingVocabularyBlock(std::string prompt, const library::CustomVocabulary::Context& settings,
                                     foundation::DiagnosticLog& log) {
  if (!settings.defaults.boolean(kDictionaryBoostingKey, true)) return prompt;
  const auto entries = library::CustomVocabulary::loadEntries(settings, log);
  if (entries.empty()) return prompt;
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    std::string line = "- " + entry.term;
    if (entry.description) line += " \u2014 " + *entry.description;
    lines.push_back(std::move(line));
  }
  log.log("llm", foundation::DiagnosticLog::Level::info, "llm.vocabulary.injected",
          "Injected custom vocabulary into LLM prompt",
          {{"termCount", std::to_string(entries.size())}, {"entries", joined(lines, " | ")}});
  return prompt +
         "\n<CUSTOM_VOCABULARY>\nThese terms are likely to be mistranscribed by speech-to-text. When a word "
         "in the "
         "transcript sounds like one of these terms, correct its spelling. Use descriptions to disambiguate, "
         "not "
         "to add context the speaker didn't provide. Never insert a term that has no corresponding word in "
         "the "
         "transcript:\n" +
         joined(lines, "\n") + "\n</CUSTOM_VOCABULARY>";
}

}  // namespace

std::string LLMPostProcessor::buildDictationSystemPrompt(const library::CustomVocabulary::Context& settings,
                                                         foundation::DiagnosticLog& log,
                                                         const cleanup::PromptLoader& prompts) {
  std::string prompt = prompts.dictationBase();
  const std::vector<std::string> blocks = instructionBlocks(settings.defaults);
  if (!blocks.empty()) prompt += "\n\n" + joined(blocks, "\n\n");
  return appendingVocabularyBlock(std::move(prompt), settings, log);
}

std::string LLMPostProcessor::wrapTranscript(std::string_view transcript) {
  return "[TRANSCRIPT]" + std::string{foundation::trimmed(transcript)} + "[/TRANSCRIPT]";
}

}  // namespace tavrin::formatting
