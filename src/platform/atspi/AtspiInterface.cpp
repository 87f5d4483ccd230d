#include "platform/atspi/AtspiInterface.h"

#include <algorithm>

namespace tavrin::platform {
namespace {

// As at-spi2-core declares them (its introspection data, version 2.46).
constexpr AtspiMethod kAccessibleMethods[] = {
    {"GetChildAtIndex", "i"}, {"GetChildren", ""},    {"GetIndexInParent", ""},     {"GetRelationSet", ""},
    {"GetRole", ""},          {"GetRoleName", ""},    {"GetLocalizedRoleName", ""}, {"GetState", ""},
    {"GetAttributes", ""},    {"GetApplication", ""}, {"GetInterfaces", ""},
};
constexpr AtspiProperty kAccessibleProperties[] = {
    {"Name", "s"},       {"Description", "s"}, {"Parent", "(so)"},
    {"ChildCount", "i"}, {"Locale", "s"},      {"AccessibleId", "s"},
};
constexpr AtspiMethod kActionMethods[] = {
    {"GetDescription", "i"}, {"GetName", "i"},   {"GetLocalizedName", "i"},
    {"GetKeyBinding", "i"},  {"GetActions", ""}, {"DoAction", "i"},
};
constexpr AtspiProperty kActionProperties[] = {
    {"NActions", "i"},
};
constexpr AtspiMethod kApplicationMethods[] = {
    {"GetLocale", "u"},
};
constexpr AtspiProperty kApplicationProperties[] = {
    {"ToolkitName", "s"},
    {"Version", "s"},
    {"AtspiVersion", "s"},
    {"Id", "i", true},
};
constexpr AtspiMethod kComponentMethods[] = {
    {"Contains", "iiu"},    {"GetAccessibleAtPoint", "iiu"},
    {"GetExtents", "u"},    {"GetPosition", "u"},
    {"GetSize", ""},        {"GetLayer", ""},
    {"GetMDIZOrder", ""},   {"GrabFocus", ""},
    {"GetAlpha", ""},       {"SetExtents", "iiiiu"},
    {"SetPosition", "iiu"}, {"SetSize", "ii"},
    {"ScrollTo", "u"},      {"ScrollToPoint", "uii"},
};
constexpr AtspiMethod kEditableTextMethods[] = {
    {"SetTextContents", "s"}, {"InsertText", "isi"}, {"CopyText", "ii"},
    {"CutText", "ii"},        {"DeleteText", "ii"},  {"PasteText", "i"},
};
constexpr AtspiMethod kTableMethods[] = {
    {"GetAccessibleAt", "ii"},
    {"GetIndexAt", "ii"},
    {"GetRowAtIndex", "i"},
    {"GetColumnAtIndex", "i"},
    {"GetRowDescription", "i"},
    {"GetColumnDescription", "i"},
    {"GetRowExtentAt", "ii", AtspiCellArguments::rowAndColumn},
    {"GetColumnExtentAt", "ii", AtspiCellArguments::rowAndColumn},
    {"GetRowHeader", "i"},
    {"GetColumnHeader", "i"},
    {"GetSelectedRows", ""},
    {"GetSelectedColumns", ""},
    {"IsRowSelected", "i"},
    {"IsColumnSelected", "i"},
    {"IsSelected", "ii", AtspiCellArguments::rowAndColumn},
    {"AddRowSelection", "i"},
    {"AddColumnSelection", "i"},
    {"RemoveRowSelection", "i"},
    {"RemoveColumnSelection", "i"},
    {"GetRowColumnExtentsAtIndex", "i", AtspiCellArguments::index},
};
constexpr AtspiProperty kTableProperties[] = {
    {"NRows", "i"},      {"NColumns", "i"},      {"Caption", "(so)"},
    {"Summary", "(so)"}, {"NSelectedRows", "i"}, {"NSelectedColumns", "i"},
};
constexpr AtspiMethod kTextMethods[] = {
    {"GetStringAtOffset", "iu"},
    {"GetText", "ii"},
    {"SetCaretOffset", "i"},
    {"GetTextBeforeOffset", "iu"},
    {"GetTextAtOffset", "iu"},
    {"GetTextAfterOffset", "iu"},
    {"GetCharacterAtOffset", "i"},
    {"GetAttributeValue", "is"},
    {"GetAttributes", "i"},
    {"GetDefaultAttributes", ""},
    {"GetCharacterExtents", "iu"},
    {"GetOffsetAtPoint", "iiu"},
    {"GetNSelections", ""},
    {"GetSelection", "i"},
    {"AddSelection", "ii"},
    {"RemoveSelection", "i"},
    {"SetSelection", "iii"},
    {"GetRangeExtents", "iiu"},
    {"GetBoundedRanges", "iiiiuuu"},
    {"GetAttributeRun", "ib"},
    {"GetDefaultAttributeSet", ""},
    {"ScrollSubstringTo", "iiu"},
    {"ScrollSubstringToPoint", "iiuii"},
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
    {"org.a11y.atspi.Accessible", kAccessibleMethods, kAccessibleProperties},
    {"org.a11y.atspi.Action", kActionMethods, kActionProperties},
    {"org.a11y.atspi.Application", kApplicationMethods, kApplicationProperties},
    {"org.a11y.atspi.Component", kComponentMethods, {}},
    {"org.a11y.atspi.EditableText", kEditableTextMethods, {}},
    {"org.a11y.atspi.Table", kTableMethods, kTableProperties},
    {"org.a11y.atspi.Text", kTextMethods, kTextProperties},
    {"org.a11y.atspi.Value", {}, kValueProperties},
};

template <class Entry>
const Entry* named(std::span<const Entry> entries, std::string_view name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [name](const Entry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

const AtspiMethod* AtspiInterface::method(std::string_view member) const { return named(methods, member); }

const AtspiProperty* AtspiInterface::property(std::string_view propertyName) const {
  return named(properties, propertyName);
}

std::span<const AtspiInterface> atspiInterfaces() { return kInterfaces; }

const AtspiInterface* findAtspiInterface(std::string_view name) { return named(atspiInterfaces(), name); }

}  // namespace tavrin::platform
