#include "platform/atspi/AtspiAccessibility.h"

#include <atspi/atspi.h>

#include <cstring>
#include <vector>

#include "foundation/Utf16Text.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {

using foundation::TextUnit;
using insertion::ElementRef;

namespace {

constexpr int kSearchNodeLimit = 5000;

// Takes ownership of a GLib string.
std::optional<std::string> takeString(gchar* text) {
  if (!text) return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  bool contains = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return contains;
}

std::optional<int32_t> processOf(AtspiAccessible* object) {
  GError* error = nullptr;
  guint pid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return static_cast<int32_t>(pid);
}

// Depth-first over an application's tree; the first node the predicate accepts, with a reference.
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

// The application of the process, with a reference; none when it has no accessible tree.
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

// The selection (or the caret as an empty one) in code points.
std::optional<std::pair<int, int>> selectionOf(AtspiText* text) {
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

struct AtspiAccessibility::State {
  std::shared_ptr<AtspiThread> thread;
  AtspiAccessible* tracked = nullptr;      // AT-SPI thread only: the element that last gained focus
  AtspiEventListener* listener = nullptr;  // AT-SPI thread only

  static void focusChanged(AtspiEvent* event, void* data) {
    auto* state = static_cast<State*>(data);
    if (event->detail1 != 1 || !event->source) return;
    if (state->tracked) g_object_unref(state->tracked);
    state->tracked = static_cast<AtspiAccessible*>(g_object_ref(event->source));
  }
};

namespace {

// One element of another application, released on the AT-SPI thread.
class AtspiElement final : public insertion::AccessibleElement {
 public:
  AtspiElement(AtspiAccessible* object, std::weak_ptr<AtspiThread> thread)
      : object_(object), thread_(std::move(thread)) {}
  ~AtspiElement() override {
    if (auto thread = thread_.lock()) thread->post([object = object_] { g_object_unref(object); });
  }
  AtspiAccessible* object() const { return object_; }

 private:
  AtspiAccessible* object_;
  std::weak_ptr<AtspiThread> thread_;
};

AtspiAccessible* objectOf(const ElementRef& element) {
  return static_cast<const AtspiElement&>(*element).object();
}

}  // namespace

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::start(
    ActiveProcess activeProcess, const foundation::AXCallInstrumentation& instrumentation) {
  auto state = std::make_shared<State>();
  state->thread = AtspiThread::start([raw = state.get()] {
    raw->listener = atspi_event_listener_new(State::focusChanged, raw, nullptr);
    atspi_event_listener_register(raw->listener, "object:state-changed:focused", nullptr);
  });
  if (!state->thread) return nullptr;
  return std::unique_ptr<AtspiAccessibility>(
      new AtspiAccessibility(std::move(state), std::move(activeProcess), instrumentation));
}

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<State> state, ActiveProcess activeProcess,
                                       const foundation::AXCallInstrumentation& instrumentation)
    : state_(std::move(state)), activeProcess_(std::move(activeProcess)), instrumentation_(instrumentation) {}

template <class F>
auto AtspiAccessibility::timed(std::string_view operation, std::string_view attribute, F job) {
  auto start = std::chrono::steady_clock::now();
  auto result = state_->thread->call(std::move(job));
  double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  foundation::DiagnosticLog::Metadata metadata;
  if (!result) metadata["mainThreadAbandoned"] = "true";
  instrumentation_.reportSlowCall(
      operation, attribute,
      result ? foundation::kAXErrorSuccess : foundation::AXCallInstrumentation::kAbandonedCallError,
      std::move(metadata), !result, elapsedMs);
  return result;
}

AtspiAccessibility::~AtspiAccessibility() {
  state_->thread->call([state = state_.get()] {
    atspi_event_listener_deregister(state->listener, "object:state-changed:focused", nullptr);
    g_object_unref(state->listener);
    if (state->tracked) g_object_unref(state->tracked);
    state->tracked = nullptr;
    return true;
  });
  // Joins the thread here, never on the thread itself.
  state_->thread.reset();
}

ElementRef AtspiAccessibility::focusedElement(std::string_view, std::string_view elementOperation) {
  std::optional<int32_t> pid = activeProcess_ ? activeProcess_() : std::nullopt;
  std::weak_ptr<AtspiThread> thread = state_->thread;
  auto found = timed(elementOperation, "AXFocusedUIElement",
                     [state = state_.get(), thread, pid]() -> std::shared_ptr<const AtspiElement> {
                       AtspiAccessible* focused = nullptr;
                       if (state->tracked && (!pid || processOf(state->tracked) == pid) &&
                           hasState(state->tracked, ATSPI_STATE_FOCUSED)) {
                         focused = static_cast<AtspiAccessible*>(g_object_ref(state->tracked));
                       } else if (pid) {
                         if (AtspiAccessible* app = applicationOf(*pid)) {
                           focused = findInTree(app, [](AtspiAccessible* node) {
                             return hasState(node, ATSPI_STATE_FOCUSED);
                           });
                           g_object_unref(app);
                         }
                       }
                       if (!focused) return nullptr;
                       return std::make_shared<const AtspiElement>(focused, thread);
                     });
  return found ? *found : nullptr;
}

std::optional<int32_t> AtspiAccessibility::processId(const ElementRef& element) {
  auto pid = timed("paste.ax.process_id", "AXProcessIdentifier",
                   [object = objectOf(element), keep = element] { return processOf(object); });
  return pid ? *pid : std::nullopt;
}

insertion::ValueRead AtspiAccessibility::readValue(const ElementRef& element, std::string_view operation) {
  auto read = timed(operation, "AXValue", [object = objectOf(element), keep = element] {
    insertion::ValueRead result;
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text) return result;
    result.value = wholeText(text);
    result.readable = result.value.has_value();
    g_object_unref(text);
    return result;
  });
  return read.value_or(insertion::ValueRead{});
}

insertion::RangeRead AtspiAccessibility::readSelectedRange(const ElementRef& element,
                                                           std::string_view operation) {
  auto read = timed(operation, "AXSelectedTextRange", [object = objectOf(element), keep = element] {
    insertion::RangeRead result;
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text) return result;
    std::optional<std::string> value = wholeText(text);
    std::optional<std::pair<int, int>> selection = selectionOf(text);
    g_object_unref(text);
    if (!value || !selection) return result;
    result.isRangeValue = true;
    auto start = toUtf16(*value, selection->first);
    auto end = toUtf16(*value, selection->second);
    if (start && end) {
      result.range = insertion::Utf16Range{static_cast<int64_t>(*start), static_cast<int64_t>(*end - *start)};
    }
    return result;
  });
  return read.value_or(insertion::RangeRead{});
}

std::optional<std::string> AtspiAccessibility::readStringAttribute(const ElementRef& element,
                                                                   std::string_view attribute,
                                                                   std::string_view operation) {
  // The bus has roles but no subroles.
  if (attribute != insertion::kRoleAttribute) return std::nullopt;
  auto role = timed(operation, attribute, [object = objectOf(element), keep = element] {
    return takeString(atspi_accessible_get_role_name(object, nullptr));
  });
  return role ? *role : std::nullopt;
}

std::optional<std::string> AtspiAccessibility::readSelectedText(const ElementRef& element,
                                                                std::string_view operation) {
  auto read = timed(
      operation, "AXSelectedText",
      [object = objectOf(element), keep = element]() -> std::optional<std::string> {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text) return std::nullopt;
        std::optional<std::pair<int, int>> selection = selectionOf(text);
        std::optional<std::string> selected;
        if (selection)
          selected = takeString(atspi_text_get_text(text, selection->first, selection->second, nullptr));
        g_object_unref(text);
        return selected;
      });
  return read ? *read : std::nullopt;
}

bool AtspiAccessibility::setSelectedRange(const ElementRef& element, insertion::Utf16Range range,
                                          std::string_view operation) {
  auto done = timed(operation, "AXSelectedTextRange", [object = objectOf(element), keep = element, range] {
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
  });
  return done.value_or(false);
}

bool AtspiAccessibility::setSelectedText(const ElementRef& element, std::string_view inserted,
                                         std::string_view operation) {
  auto done =
      timed(operation, "AXSelectedText",
            [object = objectOf(element), keep = element, inserted = std::string(inserted)] {
              AtspiText* text = atspi_accessible_get_text_iface(object);
              AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
              bool ok = false;
              std::optional<std::pair<int, int>> selection = text ? selectionOf(text) : std::nullopt;
              if (editable && selection) {
                ok = selection->first == selection->second ||
                     atspi_editable_text_delete_text(editable, selection->first, selection->second, nullptr);
                // Qt counts the length in UTF-16 units, the other toolkits in bytes.
                std::optional<std::string> toolkit;
                if (AtspiAccessible* application = atspi_accessible_get_application(object, nullptr)) {
                  toolkit = takeString(atspi_accessible_get_toolkit_name(application, nullptr));
                  g_object_unref(application);
                }
                gint length = toolkit == "Qt" ? static_cast<gint>(foundation::toUtf16(inserted).size())
                                              : static_cast<gint>(inserted.size());
                ok = ok && atspi_editable_text_insert_text(editable, selection->first, inserted.c_str(),
                                                           length, nullptr);
              }
              if (text) g_object_unref(text);
              if (editable) g_object_unref(editable);
              return ok;
            });
  return done.value_or(false);
}

bool AtspiAccessibility::focusElement(const ElementRef& element, std::string_view operation) {
  auto done = timed(operation, "AXFocused", [object = objectOf(element), keep = element] {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) return false;
    bool ok = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return ok;
  });
  return done.value_or(false);
}

bool AtspiAccessibility::sameElement(const ElementRef& a, const ElementRef& b) {
  if (!a || !b) return a == b;
  auto same = timed(
      "paste.ax.same_element", "AXIdentifier", [x = objectOf(a), y = objectOf(b), keep = std::pair{a, b}] {
        if (x == y) return true;
        const AtspiObject& left = x->parent;
        const AtspiObject& right = y->parent;
        return left.app && right.app && std::strcmp(left.app->bus_name, right.app->bus_name) == 0 &&
               std::strcmp(left.path, right.path) == 0;
      });
  return same.value_or(false);
}

insertion::BrowserAddressReply AtspiAccessibility::activeTabAddress(const insertion::ActiveWindow& window) {
  auto reply = timed("context.ax.browser_url", "DocURL", [pid = window.pid] {
    insertion::BrowserAddressReply result;
    AtspiAccessible* app = applicationOf(pid);
    if (!app) {
      result.failed = true;
      result.errorMessage = "The browser exposes no accessibility tree";
      return result;
    }
    AtspiAccessible* document = findInTree(app, [](AtspiAccessible* node) {
      return atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_DOCUMENT_WEB &&
             hasState(node, ATSPI_STATE_SHOWING);
    });
    g_object_unref(app);
    if (!document) return result;
    if (AtspiDocument* iface = atspi_accessible_get_document_iface(document)) {
      GError* error = nullptr;
      gchar* attribute = const_cast<gchar*>("DocURL");
      result.value = takeString(atspi_document_get_document_attribute_value(iface, attribute, &error));
      if (error) {
        result.failed = true;
        result.errorNumber = error->code;
        result.errorMessage = error->message;
        g_error_free(error);
      }
      g_object_unref(iface);
    }
    g_object_unref(document);
    return result;
  });
  if (!reply) return {true, std::nullopt, std::string("The browser did not answer in time"), std::nullopt};
  return *reply;
}

}  // namespace tavrin::platform
