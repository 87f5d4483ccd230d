#include "cleanup/CommandRoute.h"

namespace tavrin::cleanup {

std::string_view rawValue(CommandRoute route) {
  return route == CommandRoute::rewriteSelection ? "rewrite_selection" : "snippet_insert";
}

std::optional<CommandRoute> commandRouteFromRawValue(std::string_view raw) {
  if (raw == "rewrite_selection") return CommandRoute::rewriteSelection;
  if (raw == "snippet_insert") return CommandRoute::snippetInsert;
  return std::nullopt;
}

}  // namespace tavrin::cleanup
