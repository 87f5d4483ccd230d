#include "platform/atspi/AtspiInterface.h"

#include <algorithm>

namespace tavrin::platform {
namespace {

template <class... Kinds>
constexpr AtspiMethod atspiMethodTaking(std::string_view name, Kinds... kinds) {
  static_assert(sizeof...(Kinds) <= AtspiMethod::kMostArguments);
  return {name, sizeof...(Kinds), {kinds...}};
}

// Found by calling each method on the bridge: it never answers GetBoundedRanges, and answers
// the others with "no such object", which tells a screen reader that the element is gone.
constexpr AtspiMethod notServedByTheBridge(AtspiMethod method) {
  method.servedByTheBridge = false;
  return method;
}

// As at-spi2-core declares them (its introspection data, version 2.46).
struct AtspiMethodTable {
  using enum AtspiArgumentKind;
  static constexpr auto m = [](std::string_view name, auto... kinds) {
    return atspiMethodTaking(name, kinds...);
  };

  static constexpr AtspiMethod accessible[] = {
      m("GetChildAtIndex", childIndex),
      m("GetChildren"),
      m("GetIndexInParent"),
      m("GetRelationSet"),
      m("GetRole"),
      m("GetRoleName"),
      m("GetLocalizedRoleName"),
      m("GetState"),
      m("GetAttributes"),
      m("GetApplication"),
      m("GetInterfaces"),
  };
  static constexpr AtspiMethod action[] = {
      m("GetDescription", actionIndex),
      m("GetName", actionIndex),
      notServedByTheBridge(m("GetLocalizedName", actionIndex)),
      m("GetKeyBinding", actionIndex),
      m("GetActions"),
      m("DoAction", actionIndex),
  };
  static constexpr AtspiMethod application[] = {
      m("GetLocale", localeType),
  };
  static constexpr AtspiMethod component[] = {
      m("Contains", coordinate, coordinate, coordinateType),
      m("GetAccessibleAtPoint", coordinate, coordinate, coordinateType),
      m("GetExtents", coordinateType),
      m("GetPosition", coordinateType),
      m("GetSize"),
      m("GetLayer"),
      m("GetMDIZOrder"),
      m("GrabFocus"),
      m("GetAlpha"),
      m("SetExtents", coordinate, coordinate, coordinate, coordinate, coordinateType),
      m("SetPosition", coordinate, coordinate, coordinateType),
      m("SetSize", coordinate, coordinate),
      notServedByTheBridge(m("ScrollTo", scrollType)),
      notServedByTheBridge(m("ScrollToPoint", coordinateType, coordinate, coordinate)),
  };
  static constexpr AtspiMethod editableText[] = {
      m("SetTextContents", string),          m("InsertText", textOffset, string, givenLength),
      m("CopyText", rangeStart, rangeEnd),   m("CutText", rangeStart, rangeEnd),
      m("DeleteText", rangeStart, rangeEnd), m("PasteText", textOffset),
  };
  static constexpr AtspiMethod table[] = {
      m("GetAccessibleAt", row, column),
      m("GetIndexAt", row, column),
      m("GetRowAtIndex", cellIndex),
      m("GetColumnAtIndex", cellIndex),
      m("GetRowDescription", row),
      m("GetColumnDescription", column),
      m("GetRowExtentAt", row, column),
      m("GetColumnExtentAt", row, column),
      m("GetRowHeader", row),
      m("GetColumnHeader", column),
      m("GetSelectedRows"),
      m("GetSelectedColumns"),
      m("IsRowSelected", row),
      m("IsColumnSelected", column),
      m("IsSelected", row, column),
      m("AddRowSelection", row),
      m("AddColumnSelection", column),
      m("RemoveRowSelection", row),
      m("RemoveColumnSelection", column),
      m("GetRowColumnExtentsAtIndex", cellIndex),
  };
  static constexpr AtspiMethod text[] = {
      notServedByTheBridge(m("GetStringAtOffset", textOffset, textGranularity)),
      m("GetText", rangeStart, rangeEnd),
      m("SetCaretOffset", textOffset),
      m("GetTextBeforeOffset", textOffset, textBoundary),
      m("GetTextAtOffset", textOffset, textBoundary),
      m("GetTextAfterOffset", textOffset, textBoundary),
      m("GetCharacterAtOffset", textOffset),
      m("GetAttributeValue", textOffset, string),
      m("GetAttributes", textOffset),
      m("GetDefaultAttributes"),
      m("GetCharacterExtents", textOffset, coordinateType),
      m("GetOffsetAtPoint", coordinate, coordinate, coordinateType),
      m("GetNSelections"),
      m("GetSelection", readSelection),
      m("AddSelection", rangeStart, rangeEnd),
      m("RemoveSelection", selectionIndex),
      m("SetSelection", selectionIndex, rangeStart, rangeEnd),
      m("GetRangeExtents", rangeStart, rangeEnd, coordinateType),
      notServedByTheBridge(m("GetBoundedRanges", coordinate, coordinate, coordinate, coordinate,
                             coordinateType, clipType, clipType)),
      m("GetAttributeRun", textOffset, flag),
      m("GetDefaultAttributeSet"),
      notServedByTheBridge(m("ScrollSubstringTo", rangeStart, rangeEnd, scrollType)),
      notServedByTheBridge(
          m("ScrollSubstringToPoint", rangeStart, rangeEnd, coordinateType, coordinate, coordinate)),
  };
};

constexpr AtspiProperty kAccessibleProperties[] = {
    {"Name", "s"},       {"Description", "s"}, {"Parent", "(so)"},
    {"ChildCount", "i"}, {"Locale", "s"},      {"AccessibleId", "s"},
};
constexpr AtspiProperty kActionProperties[] = {
    {"NActions", "i"},
};
constexpr AtspiProperty kApplicationProperties[] = {
    {"ToolkitName", "s"},
    {"Version", "s"},
    {"AtspiVersion", "s"},
    {"Id", "i", true},
};
constexpr AtspiProperty kTableProperties[] = {
    {"NRows", "i"},      {"NColumns", "i"},      {"Caption", "(so)"},
    {"Summary", "(so)"}, {"NSelectedRows", "i"}, {"NSelectedColumns", "i"},
};
constexpr AtspiProperty kTextProperties[] = {
    {"CharacterCount", "i"},
    {"CaretOffset", "i"},
};
constexpr AtspiProperty kValueProperties[] = {
    {"MinimumValue", "d"},       {"MaximumValue", "d"}, {"MinimumIncrement", "d"},
    {"CurrentValue", "d", true}, {"Text", "s"},
};
constexpr AtspiInterface kInterfaces[] = {
    {"org.a11y.atspi.Accessible", AtspiMethodTable::accessible, kAccessibleProperties},
    {"org.a11y.atspi.Action", AtspiMethodTable::action, kActionProperties},
    {"org.a11y.atspi.Application", AtspiMethodTable::application, kApplicationProperties},
    {"org.a11y.atspi.Component", AtspiMethodTable::component, {}},
    {"org.a11y.atspi.EditableText", AtspiMethodTable::editableText, {}},
    {"org.a11y.atspi.Table", AtspiMethodTable::table, kTableProperties},
    {"org.a11y.atspi.Text", AtspiMethodTable::text, kTextProperties},
    {"org.a11y.atspi.Value", {}, kValueProperties},
};

template <class Entry>
const Entry* named(std::span<const Entry> entries, std::string_view name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [name](const Entry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

char atspiTypeOf(AtspiArgumentKind kind) {
  switch (kind) {
    case AtspiArgumentKind::coordinateType:
    case AtspiArgumentKind::scrollType:
    case AtspiArgumentKind::textBoundary:
    case AtspiArgumentKind::textGranularity:
    case AtspiArgumentKind::clipType:
    case AtspiArgumentKind::localeType:
      return 'u';
    case AtspiArgumentKind::string:
      return 's';
    case AtspiArgumentKind::flag:
      return 'b';
    default:
      return 'i';
  }
}

std::size_t atspiEnumerationSize(AtspiArgumentKind kind) {
  // As at-spi2-core 2.46 numbers them.
  switch (kind) {
    case AtspiArgumentKind::coordinateType:
      return 3;  // screen, window, parent
    case AtspiArgumentKind::scrollType:
      return 7;  // top left, bottom right, top edge, bottom edge, left edge, right edge, anywhere
    case AtspiArgumentKind::textBoundary:
      return 7;  // character, word start and end, sentence start and end, line start and end
    case AtspiArgumentKind::textGranularity:
      return 5;  // character, word, sentence, line, paragraph
    case AtspiArgumentKind::clipType:
      return 4;  // none, minimum, maximum, both
    case AtspiArgumentKind::localeType:
      return 6;  // messages, collate, ctype, monetary, numeric, time
    default:
      return 0;
  }
}

std::string AtspiMethod::signature() const {
  std::string types;
  for (const AtspiArgumentKind kind : argumentKinds()) types += atspiTypeOf(kind);
  return types;
}

const AtspiMethod* AtspiInterface::method(std::string_view member) const { return named(methods, member); }

const AtspiProperty* AtspiInterface::property(std::string_view propertyName) const {
  return named(properties, propertyName);
}

std::span<const AtspiInterface> atspiInterfaces() { return kInterfaces; }

const AtspiInterface* findAtspiInterface(std::string_view name) { return named(atspiInterfaces(), name); }

}  // namespace tavrin::platform
