#pragma once
// Reads the formatting step's system prompts, which ship as Markdown files among the
// installed resources (share/tavrin/Prompts beside the binary), with the source tree
// as a fallback for development builds. A missing prompt is a broken build and stops
// the process. Any thread; each prompt is read once per loader.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::cleanup {

class PromptLoader {
 public:
  // installedPrompts: the installed Prompts folder; developmentPrompts: the source
  // tree's, fixed at build time.
  explicit PromptLoader(std::filesystem::path installedPrompts,
                        std::filesystem::path developmentPrompts = sourceTreePrompts());

  // The text of <name>.md from the first folder that has it as valid UTF-8, unchanged.
  // Stops the process when neither has it.
  std::string load(std::string_view name) const;
  std::optional<std::string> tryLoad(std::string_view name) const;

  // The two prompts in use, each read on first access and kept.
  const std::string& dictationBase() const;
  const std::string& commandRewrite() const;

  // share/tavrin/Prompts under the prefix that holds bin/<executable>.
  static std::filesystem::path installedPromptsBeside(const std::filesystem::path& executable);
  static std::filesystem::path sourceTreePrompts();

 private:
  std::filesystem::path installedPrompts_;
  std::filesystem::path developmentPrompts_;
  mutable std::once_flag dictationOnce_;
  mutable std::once_flag commandOnce_;
  mutable std::string dictationBase_;   // written once under dictationOnce_
  mutable std::string commandRewrite_;  // written once under commandOnce_
};

}  // namespace tavrin::cleanup
