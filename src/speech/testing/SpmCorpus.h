#pragma once
// Text for training and checking small SentencePiece models in tests: deterministic
// lines of words, some with doubled spaces, and the id lines spm_encode prints.
// Test code only.

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace vocalframe::testing {

// `count` lines of 1 to 6 words drawn from `words`; every seventh line doubles its spaces.
inline std::vector<std::string> corpusLines(std::span<const char* const> words, std::size_t count,
                                            unsigned seed) {
  std::vector<std::string> out;
  unsigned state = seed;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % words.size();
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t wordCount = 1 + i % 6;
    for (std::size_t w = 0; w < wordCount; ++w)
      line += (w == 0 ? "" : (i % 7 == 0 ? "  " : " ")) + std::string(words[next()]);
    out.push_back(line);
  }
  return out;
}

inline void writeLines(const std::filesystem::path& file, const std::vector<std::string>& content) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& line : content) out << line << "\n";
}

// One line of spm_encode's id output.
inline std::vector<int> idsOf(const std::string& line) {
  std::vector<int> ids;
  std::istringstream in(line);
  for (int id = 0; in >> id;) ids.push_back(id);
  return ids;
}

}  // namespace vocalframe::testing
