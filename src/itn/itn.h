/* The inverse text normalisation library as plain C: spoken-form English in, written
 * form out, over NUL-terminated UTF-8. Every function may be called from any thread.
 * Strings returned by the three normalising functions belong to the caller, who gives
 * each back exactly once with itn_free_string. */
#ifndef TAVRIN_ITN_H
#define TAVRIN_ITN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define ITN_EXPORT __attribute__((visibility("default")))

/* Nothing is thrown across the interface: a failure that cannot be reported ends the process. */
#ifdef __cplusplus
#define ITN_NOEXCEPT noexcept
#else
#define ITN_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Whole-text mode. NULL for a NULL or non-UTF-8 text. */
ITN_EXPORT char* itn_normalize(const char* text) ITN_NOEXCEPT;

/* Sentence mode with spans of at most 16 words. NULL for a NULL or non-UTF-8 text. */
ITN_EXPORT char* itn_normalize_sentence(const char* text) ITN_NOEXCEPT;

/* Sentence mode with spans of at most max_span words (0 acts as 1). Larger bounds are
 * clamped to the largest span a tagger can use: 64 words (a spoken number with every scale
 * word and its hundreds has 41, with room for its unit or cents), or the word count of the
 * longest custom rule when that is longer. A larger bound would find nothing more and only
 * cost time, which grows with the square of the bound. */
ITN_EXPORT char* itn_normalize_sentence_with_max_span(const char* text, uint32_t max_span) ITN_NOEXCEPT;

/* Releases a string returned above; NULL is ignored. */
ITN_EXPORT void itn_free_string(char* text) ITN_NOEXCEPT;

/* Adds or replaces the rule for a spoken form; does nothing for NULL or non-UTF-8 texts. */
ITN_EXPORT void itn_add_custom_rule(const char* spoken, const char* written) ITN_NOEXCEPT;

/* True when a rule was removed; false for NULL or non-UTF-8 texts. */
ITN_EXPORT bool itn_remove_custom_rule(const char* spoken) ITN_NOEXCEPT;

ITN_EXPORT void itn_clear_custom_rules(void) ITN_NOEXCEPT;

ITN_EXPORT size_t itn_custom_rule_count(void) ITN_NOEXCEPT;

/* "0.1.0"; a static text, never freed. */
ITN_EXPORT const char* itn_version(void) ITN_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
