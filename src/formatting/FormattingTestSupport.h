#pragma once
// Shared pieces of the formatting tests: prompts in a private folder, a diagnostic log
// that keeps its records in memory, and the post-processor's services around them.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cleanup/PromptLoader.h"
#include "formatting/LLMPostProcessor.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/HttpClient.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TestEnvironment.h"
#include "testsupport/ThisComputerResolver.h"

namespace tavrin::formatting::testing {

// A chat-completions reply whose one choice says `text`.
inline std::string chatReply(const std::string& text) {
  return nlohmann::json{{"choices", {{{"message", {{"content", text}}}}}}}.dump();
}

inline constexpr std::string_view kBasePrompt = "BASE PROMPT";
inline constexpr std::string_view kCommandPrompt = "COMMAND PROMPT";

inline std::filesystem::path writePrompts() {
  const auto folder = testsupport::processSandbox() / "prompts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "dictation-base.md") << kBasePrompt;
  std::ofstream(folder / "command-rewrite.md") << kCommandPrompt;
  return folder;
}

// A log with unredacted metadata, no files, and its journal records kept in memory.
inline std::shared_ptr<foundation::DiagnosticLog> memoryLog(foundation::CapturingLogSink& sink,
                                                            bool redact = false) {
  foundation::DiagnosticLog::Options options;
  options.emitDiskLogs = false;
  options.redactSensitiveMetadata = redact;
  options.unifiedLogSink = &sink;
  return std::make_shared<foundation::DiagnosticLog>(options);
}

// Everything a post-processor needs, owned together.
struct ProcessorFixture {
  foundation::CapturingLogSink sink;
  foundation::InMemoryUserDefaults defaults;
  std::shared_ptr<foundation::DiagnosticLog> log = memoryLog(sink);
  cleanup::PromptLoader prompts{writePrompts(), writePrompts()};
  foundation::HttpClient http{{}, testsupport::thisComputerForEveryName()};
  runtime::NotificationCenter notifications;
  library::CustomVocabulary::Context settings{defaults, testsupport::processSandbox() / "kept",
                                              runtime::SystemClock::shared(),
                                              foundation::SystemRandomSource::shared(), notifications};
  LLMPostProcessor processor{{settings, log, prompts, http}};

  // Stores the custom vocabulary: terms with optional descriptions.
  void storeVocabulary(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
    std::vector<library::CustomVocabulary::DictionaryEntry> stored;
    for (const auto& [term, description] : entries) {
      stored.push_back({"ID-" + term, term, description, runtime::WallTime{}});
    }
    library::CustomVocabulary::saveEntries(stored, settings);
  }
};

}  // namespace tavrin::formatting::testing
