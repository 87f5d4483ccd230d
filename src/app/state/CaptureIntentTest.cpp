#include "app/state/CaptureIntent.h"

#include <gtest/gtest.h>

namespace tavrin::app {
namespace {

using Metadata = std::map<std::string, std::string>;

TEST(CaptureIntentTest, DiagnosticsMetadataNamesTheFieldsAndTheCategoryOnlyWithAContext) {
  CaptureIntent dictation;
  EXPECT_EQ(dictation.diagnosticsMetadata(), (Metadata{{"action", "dictate"},
                                                       {"destination", "cursor"},
                                                       {"isCommandMode", "false"},
                                                       {"isAssistantFollowUp", "false"},
                                                       {"selectionStatus", "missing"},
                                                       {"selectionSource", "none"}}));

  CaptureIntent ask;
  ask.action = shortcuts::HotkeyAction::command;
  ask.isCommandMode = true;
  ask.isAssistantFollowUp = true;
  ask.selectionStatus = insertion::ContextCapture::SelectionStatus::secureInputBlocked;
  ask.selectionSource = insertion::ContextCapture::SelectionSource::cmdC;
  ask.dictationContext = cleanup::DictationContext{};
  ask.dictationContext->appCategory = cleanup::AppCategory::chatWork;
  EXPECT_EQ(ask.diagnosticsMetadata(), (Metadata{{"action", "command"},
                                                 {"destination", "cursor"},
                                                 {"isCommandMode", "true"},
                                                 {"isAssistantFollowUp", "true"},
                                                 {"selectionStatus", "secureInputBlocked"},
                                                 {"selectionSource", "cmdC"},
                                                 {"appCategory", "chatWork"}}));
}

}  // namespace
}  // namespace tavrin::app
