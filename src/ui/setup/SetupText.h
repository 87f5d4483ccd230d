#pragma once
// Small pieces the set-up views share: wrapped text in the window's text colours, and a row
// that names an access and says whether it is there. Main thread only.

#include <QLabel>
#include <QString>

namespace tavrin::ui::design {
struct AppColor;
}

namespace tavrin::ui::setup {

enum class SetupTextStyle { title, body, secondary };

// A label of `style`; body and secondary text wrap.
QLabel* makeSetupLabel(const QString& text, SetupTextStyle style);
// Gives `label`'s text the colour `color` takes in the appearance of `within`'s palette; a view
// whose palette changes gives it again.
void colorSetupLabel(QLabel& label, const design::AppColor& color, const QWidget& within);

// "<name>: Ready" or the reason it is missing, as one line.
QString setupAccessLine(const QString& name, bool granted, const QString& missingReason);

// What the views say when the session cannot give us the keyboard and other windows.
inline constexpr const char* kAccessibilityMissingText = "Shortcuts and text insertion need an X11 session.";
// "Open Sound Settings" found no program to open.
inline constexpr const char* kSoundSettingsMissingText =
    "No sound settings program was found. Install pavucontrol, or open your desktop's sound settings "
    "yourself.";

}  // namespace tavrin::ui::setup
