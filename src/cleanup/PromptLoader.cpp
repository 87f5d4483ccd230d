#include "cleanup/PromptLoader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cleanup/TextSupport.h"

namespace tavrin::cleanup {

namespace {

std::optional<std::string> readUtf8File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(contents).str();
  if (!foundation::isValidUtf8(text)) return std::nullopt;
  return text;
}

}  // namespace

PromptLoader::PromptLoader(std::filesystem::path installedPrompts, std::filesystem::path developmentPrompts)
    : installedPrompts_(std::move(installedPrompts)), developmentPrompts_(std::move(developmentPrompts)) {}

std::optional<std::string> PromptLoader::tryLoad(std::string_view name) const {
  const std::string file = std::string(name) + ".md";
  for (const auto& folder : {installedPrompts_, developmentPrompts_}) {
    if (folder.empty()) continue;
    if (auto text = readUtf8File(folder / file)) return text;
  }
  return std::nullopt;
}

std::string PromptLoader::load(std::string_view name) const {
  if (auto text = tryLoad(name)) return std::move(*text);
  std::fprintf(
      stderr,
      "[PromptLoader] Missing required prompt file: Prompts/%.*s.md \u2014 check that the install step "
      "copies share/tavrin/Prompts next to the program.\n",
      static_cast<int>(name.size()), name.data());
  std::abort();
}

const std::string& PromptLoader::dictationBase() const {
  std::call_once(dictationOnce_, [this] { dictationBase_ = load("dictation-base"); });
  return dictationBase_;
}

const std::string& PromptLoader::commandRewrite() const {
  std::call_once(commandOnce_, [this] { commandRewrite_ = load("command-rewrite"); });
  return commandRewrite_;
}

std::filesystem::path PromptLoader::installedPromptsBeside(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "share" / "tavrin" / "Prompts";
}

std::filesystem::path PromptLoader::sourceTreePrompts() { return TAVRIN_PROMPTS_SOURCE_DIR; }

}  // namespace tavrin::cleanup
