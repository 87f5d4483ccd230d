#pragma once
// The dashboard's Ask page: the switch that turns Ask on and off, a banner saying why Ask
// cannot run while it is on but unusable (with a way to the account settings), and the
// editor of the three standing writing instructions, one scope at a time. It owns no data:
// it reads the app state's published values and changes them through its setters. Main
// thread only (the app state's main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppState.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/ask/AssistantInstructionEditor.h"
#include "ui/design/AppSegmentedControl.h"

namespace tavrin::ui::ask {

class AskPane : public QScrollArea {
 public:
  enum class StyleInstructionScope { global, email, messages };
  using OpenSettings = std::function<void(app::AISettingsFocusTarget)>;

  AskPane(app::AppState& appState, OpenSettings onOpenSettings, QWidget* parent = nullptr);

  // The banner's reason for an availability that is not ready.
  static QString reasonText(app::CommandModeBlockReason reason);

  void selectScope(StyleInstructionScope scope);
  StyleInstructionScope selectedScope() const { return selected_; }
  // Shows what the app state holds now (also done on every change it publishes).
  void refresh();

  const QCheckBox& askSwitch() const { return *switch_; }
  bool isBannerShown() const { return !banner_->isHidden(); }
  QString bannerReason() const { return reason_->text(); }
  QWidget* openAccountButton() const { return openAccount_; }
  AssistantInstructionEditor& editor() const { return *editor_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeAskCard();
  QWidget* makeInstructionSection();
  void rebuildEditor();
  const runtime::Published<std::string>& scopeText(StyleInstructionScope scope) const;

  app::AppState& appState_;
  OpenSettings onOpenSettings_;
  StyleInstructionScope selected_ = StyleInstructionScope::global;
  QCheckBox* switch_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* reason_ = nullptr;
  QWidget* openAccount_ = nullptr;
  design::AppSegmentedControl* scopes_ = nullptr;
  QVBoxLayout* editorCardLayout_ = nullptr;
  AssistantInstructionEditor* editor_ = nullptr;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::ask
