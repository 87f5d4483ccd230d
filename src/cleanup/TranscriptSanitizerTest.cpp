#include "cleanup/TranscriptSanitizer.h"

#include <gtest/gtest.h>

namespace tavrin::cleanup {
namespace {

TEST(TranscriptSanitizerTest, Sanitize) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"  [BLANK_AUDIO]  ", ""},
      {"Hello [MUSIC] world", "Hello world"},
      {"Hello[LAUGHTER]world", "Hello world"},
      {"[music] is on", "[music] is on"},
      {"[SOMETHING_ELSE] stays", "[SOMETHING_ELSE] stays"},
      {"Call me (maybe) now", "Call me now"},
      {"(coughs) (laughs)", ""},
      {"call (555) 123-4567", "call (555) 123-4567"},
      {"(laughs) call (555) 123-4567 (music)", "call (555) 123-4567"},
      {"room (B2) is free", "room (B2) is free"},
      {"f() stays", "f() stays"},
      {"the the cat", "the cat"},
      {"The the cat", "The cat"},
      {"no no no", "no"},
      {"five five five", "five five five"},
      {"double double", "double double"},
      {"I I think", "I I think"},
      {"a - - b", "a - b"},
      {"rock & & roll", "rock & roll"},
      {"hello, hello", "hello, hello"},
      {"Hello hello!", "Hello hello!"},
      {"word", "word"},
      {"line one\nline two", "line one\nline two"},
      {"one\n[MUSIC]\ntwo", "one two"},
      {"a    b", "a b"},
      {"\n text \t\n", "text"},
      {"2 2", "2 2"},
      {"\u00e9 \u00e9", "\u00e9 \u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranscriptSanitizer::sanitize(c.input), c.expected) << c.input;
}

TEST(TranscriptSanitizerTest, HallucinationReason) {
  struct Case {
    std::string_view text;
    float peakRMS;
    std::optional<float> confidence;
    double duration;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Thank you.", 0.003f, std::nullopt, 2.0, "suspected hallucination 'Thank you.': peakRMS=0.0030"},
      {"Okay", 0.01f, 0.3f, 0.8, "suspected hallucination 'Okay': confidence=0.300"},
      {"Okay", 0.01f, 0.3f, 1.2, std::nullopt},
      {"Okay", 0.01f, std::nullopt, 0.8, std::nullopt},
      {"Okay", 0.002f, 0.99f, 5.0, "suspected hallucination 'Okay': peakRMS=0.0020"},
      {"alright", 0.001f, std::nullopt, 1.0, "suspected hallucination 'alright': peakRMS=0.0010"},
      {"hello there", 0.001f, std::nullopt, 1.0, std::nullopt},
      {"thank you so", 0.001f, std::nullopt, 1.0, std::nullopt},
      {"okay okay", 0.001f, std::nullopt, 1.0, std::nullopt},  // two pieces, not a phrase
      {"Bye bye!", 0.001f, std::nullopt, 1.0, "suspected hallucination 'Bye bye!': peakRMS=0.0010"},
      {"Hello", 0.006f, std::nullopt, 0.5, std::nullopt},
      {"Hello", 0.01f, 0.4f, 0.5, std::nullopt},
      {"Hello", 0.01f, 0.3f, 1.0, std::nullopt},
      {"meeting", 0.001f, 0.1f, 0.2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranscriptSanitizer::hallucinationReason(c.text, c.peakRMS, c.confidence, c.duration),
              c.expected)
        << c.text;
  }
}

}  // namespace
}  // namespace tavrin::cleanup
