#pragma once
// The design system's named colours, each built once on first use and shared. Where views
// of different screens name one colour differently, one name holds the value and the others
// return it; the two different inset backgrounds are two colours named for their use.
// Any thread (each is built once, thread-safely, on first use).

#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

class AppPalette {
 public:
  // Text.
  static const AppColor& label();           // black 85 % / white 85 %
  static const AppColor& secondaryLabel();  // black 50 % / white 55 %
  static const AppColor& primaryText();
  static const AppColor& secondaryText();
  static const AppColor& bodyText();
  static const AppColor& emphasisText();
  static const AppColor& quoteText();
  static const AppColor& errorText();
  static const AppColor& warningText();
  static const AppColor& failureText();
  static const AppColor& textPrimary() { return label(); }
  static const AppColor& textSecondary() { return secondaryLabel(); }
  static const AppColor& textMuted() { return secondaryText(); }

  // Fixed accents.
  static const AppColor& accent();
  static const AppColor& red();
  static const AppColor& error() { return red(); }
  static const AppColor& danger() { return red(); }
  static const AppColor& warning();
  static const AppColor& success();

  // Black and white that follow the appearance.
  static const AppColor& contrast();         // black / white
  static const AppColor& inverseContrast();  // white / black
  static const AppColor& contrastForeground() { return inverseContrast(); }

  // Surfaces and lines.
  static const AppColor& cardBackground();
  static const AppColor& keyCapFace() { return cardBackground(); }
  static const AppColor& sheetBackground();
  static const AppColor& rowFill();
  static const AppColor& fieldFill();
  static const AppColor& hairline();
  static const AppColor& sheetBorder() { return hairline(); }
  static const AppColor& divider();
  static const AppColor& quoteRule() { return divider(); }
  static const AppColor& quoteBackground();
  static const AppColor& answerCodeBackground() { return quoteBackground(); }  // code in Ask answers
  static const AppColor& activityInsetBackground();                            // insets of activity rows
  static const AppColor& iconTileFill();
  static const AppColor& iconTileBackground() { return iconTileFill(); }
  static const AppColor& keyCapBorder();
  static const AppColor& keyPillBorder();

  // The floating pill, dark in every appearance.
  static const AppColor& pillBackground();
  static const AppColor& pillBorder();
  static const AppColor& pillPanel();
  static const AppColor& pillPanelBorder();
  static const AppColor& pillTextPrimary();
  static const AppColor& pillTextSecondary();
  static const AppColor& pillControlBackground();
  static const AppColor& pillPrimaryDisabledFill();
  static const AppColor& pillHoverTint();
  static const AppColor& pillPressedTint();
  static const AppColor& pillPrimaryShadow();
  static const AppColor& pillPrimaryHoverTint();
  static const AppColor& pillPrimaryPressedTint();
};

}  // namespace tavrin::ui::design
