#pragma once
// The kind of application a dictation lands in, which shapes how its text is
// formatted (terse for a terminal, paragraphs for e-mail, ...). Plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace tavrin::cleanup {

enum class AppCategory { canvas, email, chatPersonal, chatWork, code, terminal, notes, docs, browser, other };

inline constexpr std::array<AppCategory, 10> kAllAppCategories{
    AppCategory::canvas,  AppCategory::email,    AppCategory::chatPersonal, AppCategory::chatWork,
    AppCategory::code,    AppCategory::terminal, AppCategory::notes,        AppCategory::docs,
    AppCategory::browser, AppCategory::other};

// The name logs, history entries and wire records carry.
std::string_view rawValue(AppCategory category);
// Accepts exactly the ten raw values, case-sensitively.
std::optional<AppCategory> appCategoryFromRawValue(std::string_view raw);
// The short label the formatting prompt names the application kind by.
std::string_view promptLabel(AppCategory category);

}  // namespace tavrin::cleanup
