#include "platform/atspi/AtspiObjects.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <vector>

#include "foundation/Utf16Text.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {

AtspiObjectRef::~AtspiObjectRef() {
  if (auto thread = thread_.lock()) thread->post([object = object_] { g_object_unref(object); });
}

namespace atspi {
namespace {

using foundation::TextUnit;

constexpr int kSearchNodeLimit = 5000;

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  bool contains = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return contains;
}

// The selection (or the caret as an empty one) in code points.
std::optional<std::pair<int, int>> codePointSelection(AtspiText* text) {
  GError* error = nullptr;
  gint count = atspi_text_get_n_selections(text, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  if (count > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    if (error || !range) {
      if (error) g_error_free(error);
      return std::nullopt;
    }
    std::pair<int, int> result{std::min(range->start_offset, range->end_offset),
                               std::max(range->start_offset, range->end_offset)};
    g_free(range);
    return result;
  }
  gint caret = atspi_text_get_caret_offset(text, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return std::pair{caret, caret};
}

std::optional<std::string> wholeText(AtspiText* text) {
  GError* error = nullptr;
  gint count = atspi_text_get_character_count(text, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  gchar* value = atspi_text_get_text(text, 0, count, &error);
  if (error) {
    g_error_free(error);
    g_free(value);
    return std::nullopt;
  }
  return takeString(value);
}

std::optional<size_t> toUtf16(const std::string& value, int codePoints) {
  if (codePoints < 0) return std::nullopt;
  return foundation::convertOffset(value, static_cast<size_t>(codePoints), TextUnit::codePoint,
                                   TextUnit::utf16Unit);
}

std::optional<int> toCodePoints(const std::string& value, int64_t utf16) {
  auto offset =
      foundation::convertOffset(value, static_cast<size_t>(utf16), TextUnit::utf16Unit, TextUnit::codePoint);
  if (!offset) return std::nullopt;
  return static_cast<int>(*offset);
}

}  // namespace

std::optional<int32_t> processOf(AtspiAccessible* object) {
  GError* error = nullptr;
  guint pid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return static_cast<int32_t>(pid);
}

std::optional<std::string> takeString(gchar* text) {
  if (!text) return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

bool isFocused(AtspiAccessible* object) { return hasState(object, ATSPI_STATE_FOCUSED); }

bool isShowing(AtspiAccessible* object) { return hasState(object, ATSPI_STATE_SHOWING); }

AtspiAccessible* findInTree(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& accept) {
  std::vector<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(root))};
  AtspiAccessible* found = nullptr;
  int visited = 0;
  while (!stack.empty()) {
    AtspiAccessible* node = stack.back();
    stack.pop_back();
    if (!found && ++visited <= kSearchNodeLimit) {
      if (accept(node)) {
        found = static_cast<AtspiAccessible*>(g_object_ref(node));
      } else {
        gint count = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = count - 1; i >= 0; --i) {
          if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr))
            stack.push_back(child);
        }
      }
    }
    g_object_unref(node);
  }
  return found;
}

AtspiAccessible* applicationOf(int32_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (processOf(app) == pid) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

AtspiAccessible* activeWindowOf(AtspiAccessible* application) {
  AtspiAccessible* showing = nullptr;
  gint count = atspi_accessible_get_child_count(application, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
    if (!window) continue;
    if (hasState(window, ATSPI_STATE_ACTIVE)) {
      if (showing) g_object_unref(showing);
      return window;
    }
    if (!showing && isShowing(window)) {
      showing = window;
    } else {
      g_object_unref(window);
    }
  }
  return showing;
}

std::optional<std::string> roleName(AtspiAccessible* object) {
  return takeString(atspi_accessible_get_role_name(object, nullptr));
}

std::optional<std::string> name(AtspiAccessible* object) {
  return takeString(atspi_accessible_get_name(object, nullptr));
}

std::optional<std::string> toolkitName(AtspiAccessible* object) {
  AtspiAccessible* application = atspi_accessible_get_application(object, nullptr);
  if (!application) return std::nullopt;
  auto toolkit = takeString(atspi_accessible_get_toolkit_name(application, nullptr));
  g_object_unref(application);
  return toolkit;
}

bool hasTextInterface(AtspiAccessible* object) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return false;
  g_object_unref(text);
  return true;
}

std::optional<std::string> text(AtspiAccessible* object) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return std::nullopt;
  auto value = wholeText(text);
  g_object_unref(text);
  return value;
}

RangeRead selectedRange(AtspiAccessible* object) {
  RangeRead result;
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return result;
  std::optional<std::string> value = wholeText(text);
  std::optional<std::pair<int, int>> selection = codePointSelection(text);
  g_object_unref(text);
  if (!value || !selection) return result;
  result.isRangeValue = true;
  auto start = toUtf16(*value, selection->first);
  auto end = toUtf16(*value, selection->second);
  if (start && end)
    result.range = Utf16Range{static_cast<int64_t>(*start), static_cast<int64_t>(*end - *start)};
  return result;
}

std::optional<std::string> selectedText(AtspiAccessible* object) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return std::nullopt;
  std::optional<std::pair<int, int>> selection = codePointSelection(text);
  std::optional<std::string> selected;
  if (selection)
    selected = takeString(atspi_text_get_text(text, selection->first, selection->second, nullptr));
  g_object_unref(text);
  return selected;
}

bool setSelectedRange(AtspiAccessible* object, Utf16Range range) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return false;
  bool ok = false;
  std::optional<std::string> value = wholeText(text);
  auto start = value ? toCodePoints(*value, range.location) : std::nullopt;
  auto end = value ? toCodePoints(*value, range.location + range.length) : std::nullopt;
  if (start && end) {
    gint count = atspi_text_get_n_selections(text, nullptr);
    if (range.length == 0) {
      for (gint i = count - 1; i >= 0; --i) atspi_text_remove_selection(text, i, nullptr);
      ok = atspi_text_set_caret_offset(text, *start, nullptr);
    } else if (count > 0) {
      ok = atspi_text_set_selection(text, 0, *start, *end, nullptr);
    } else {
      ok = atspi_text_add_selection(text, *start, *end, nullptr);
    }
  }
  g_object_unref(text);
  return ok;
}

bool replaceSelection(AtspiAccessible* object, std::string_view inserted) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
  bool ok = false;
  std::optional<std::pair<int, int>> selection = text ? codePointSelection(text) : std::nullopt;
  if (editable && selection) {
    ok = selection->first == selection->second ||
         atspi_editable_text_delete_text(editable, selection->first, selection->second, nullptr);
    // Qt counts the length in UTF-16 units, the other toolkits in bytes.
    gint length = toolkitName(object) == "Qt" ? static_cast<gint>(foundation::toUtf16(inserted).size())
                                              : static_cast<gint>(inserted.size());
    std::string terminated(inserted);
    ok = ok &&
         atspi_editable_text_insert_text(editable, selection->first, terminated.c_str(), length, nullptr);
  }
  if (text) g_object_unref(text);
  if (editable) g_object_unref(editable);
  return ok;
}

}  // namespace atspi
}  // namespace tavrin::platform
