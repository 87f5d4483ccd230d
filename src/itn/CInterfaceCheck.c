/* Drives every C function of the normaliser library the way a C host would, so that a
 * memory checker can see each returned string freed exactly once and nothing leaked. */
#include <stdio.h>
#include <string.h>

#include "itn/itn.h"

static int failures = 0;

static void expectText(const char* what, char* actual, const char* expected) {
  if (actual == NULL || strcmp(actual, expected) != 0) {
    fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, actual ? actual : "(null)", expected);
    ++failures;
  }
  itn_free_string(actual);
}

static void expectTrue(const char* what, int condition) {
  if (!condition) {
    fprintf(stderr, "%s failed\n", what);
    ++failures;
  }
}

int main(void) {
  expectText("whole text", itn_normalize("twenty one"), "21");
  expectText("empty text", itn_normalize(""), "");
  expectText("sentence", itn_normalize_sentence("i paid five dollars and twenty cents today"),
             "i paid $5.20 today");
  expectText("span of one", itn_normalize_sentence_with_max_span("twenty one", 0), "20 1");
  expectTrue("null text", itn_normalize(NULL) == NULL);
  expectTrue("invalid UTF-8", itn_normalize("\xff") == NULL);
  expectTrue("invalid UTF-8 sentence", itn_normalize_sentence("a \xc3") == NULL);
  itn_free_string(NULL);

  itn_add_custom_rule("Hello World", "HELLO-world");
  itn_add_custom_rule("hello world", "Hello, World");
  itn_add_custom_rule(NULL, "ignored");
  itn_add_custom_rule("ignored", NULL);
  expectTrue("one rule", itn_custom_rule_count() == 1);
  expectText("rule applies", itn_normalize("  HELLO WORLD "), "Hello, World");
  expectTrue("remove null", !itn_remove_custom_rule(NULL));
  expectTrue("remove", itn_remove_custom_rule("hello WORLD"));
  expectTrue("remove again", !itn_remove_custom_rule("hello world"));
  itn_add_custom_rule("a", "b");
  itn_clear_custom_rules();
  expectTrue("cleared", itn_custom_rule_count() == 0);

  expectTrue("version", strcmp(itn_version(), "0.1.0") == 0 && itn_version() == itn_version());
  return failures == 0 ? 0 : 1;
}
