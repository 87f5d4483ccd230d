#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/ask/AskDiagnostics.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <filesystem>

#include "app/session/CaptureSessionTestKit.h"
#include "audio/SoundCues.h"
#include "ui/settings/DiagnosticsSection.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/MicrophoneSection.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::settings {
namespace {

using app::testing::AppStateKit;
using audio::AudioInputDeviceInfo;
using audio::MicrophoneSelectionOption;

const AudioInputDeviceInfo kSectionsLaptopMic{1, "alsa_input.laptop", "Laptop Microphone", true, false, true};
const AudioInputDeviceInfo kSectionsDockMic{4, "alsa_input.dock", "Dock Microphone", false, false, false};
const AudioInputDeviceInfo kSectionsHeadset{7, "bluez_input.headset", "Headset", false, true, true};

// Made before the fixture's widgets, so a test run alone has its application too.
struct SettingsSectionsApplication {
  SettingsSectionsApplication() { testing::qtTestApplication(); }
};

struct SettingsSectionsFixture : ::testing::Test, private SettingsSectionsApplication {
  ~SettingsSectionsFixture() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  std::shared_ptr<app::AppState> makeState() {
    kit.devices->setDevices({kSectionsLaptopMic, kSectionsDockMic}, kSectionsLaptopMic.id);
    state = kit.make();
    app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
    state->audioInput().refreshInputDevices();
    settle();
    return state;
  }
  // Lets the app state's change notices reach the views.
  void settle() {
    kit.main.runUntilIdle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  AppStateKit kit;
  std::shared_ptr<app::AppState> state;
};

TEST_F(SettingsSectionsFixture, EachGeneralSwitchChangesItsSettingAndFollowsIt) {
  makeState();
  GeneralSettingsSection section(*state);
  auto& defaults = kit.defaults();
  const auto soundsMuted = std::string(audio::SoundCues::kSoundsMutedKey);
  struct Case {
    const char* title;
    std::function<bool()> value;
    std::function<void(bool)> changeElsewhere;
  };
  const auto published = [](runtime::Published<bool>& field) {
    return std::pair{std::function<bool()>([&field] { return field.get(); }),
                     std::function<void(bool)>([&field](bool on) { field = on; })};
  };
  const auto caseOf = [&](const char* title, runtime::Published<bool>& field) {
    auto [read, write] = published(field);
    return Case{title, read, write};
  };
  const Case cases[] = {
      caseOf("Launch at login", state->launchAtLogin),
      {"Sound effects", [&] { return !defaults.boolean(soundsMuted); },
       [&](bool on) { defaults.setBool(soundsMuted, !on); }},
      caseOf("Mute other audio while recording", state->audioInput().muteOtherAudioWhileRecording),
      {"Always show the pill", [&] { return state->pillPresenter().pillVisible().get(); },
       [&](bool on) { state->pillPresenter().setPillVisible(on); }},
      caseOf("Live transcript preview", state->liveTranscriptPreviewEnabled),
      caseOf("Match the app you write in", state->stylesEnabled),
      caseOf("Use your dictionary in AI formatting", state->dictionaryBoostingEnabled),
      caseOf("Keep recent content on this computer", state->saveRecentContentOnThisMac),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    QCheckBox* box = section.switchNamed(QString::fromUtf8(c.title));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->isChecked(), c.value());
    const bool flipped = !c.value();
    box->click();
    settle();
    EXPECT_EQ(c.value(), flipped);
    EXPECT_EQ(box->isChecked(), flipped);
    c.changeElsewhere(!flipped);
    settle();
    EXPECT_EQ(box->isChecked(), !flipped);
  }
  // What the switches wrote is what the app reads.
  EXPECT_TRUE(kit.loginItem->registerCalls > 0);
  EXPECT_TRUE(defaults.contains("pillVisible"));
}

TEST_F(SettingsSectionsFixture, TheGeneralSectionRendersEveryRow) {
  makeState();
  GeneralSettingsSection section(*state);
  section.resize(640, section.sizeHint().height());
  section.show();
  QApplication::processEvents();
  for (auto* box : section.findChildren<QCheckBox*>()) {
    EXPECT_TRUE(box->isVisible()) << box->accessibleName().toStdString();
    EXPECT_GT(box->height(), 0) << box->accessibleName().toStdString();
  }
  const QImage image = section.grab().toImage();
  EXPECT_FALSE(testing::looksBlank(image));
  EXPECT_TRUE(testing::saveRender(image, QStringLiteral("settings-general")));
}

TEST_F(SettingsSectionsFixture, ARefusedLoginItemSnapsTheSwitchBack) {
  makeState();
  kit.loginItem->failWith = "no autostart folder";
  GeneralSettingsSection section(*state);
  QCheckBox* box = section.switchNamed(QStringLiteral("Launch at login"));
  ASSERT_TRUE(box);
  box->click();
  settle();
  EXPECT_FALSE(state->launchAtLogin.get());
  EXPECT_FALSE(box->isChecked());
}

TEST_F(SettingsSectionsFixture, TheAppearancePickerSetsAndFollowsTheThemePreference) {
  makeState();
  GeneralSettingsSection section(*state);
  auto& picker = section.appearancePicker();
  EXPECT_EQ(picker.selection(), 0);
  picker.setFocus();
  picker.setSelection(1);
  // The arrow key chooses the next segment, as the user would.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&picker, &right);
  settle();
  EXPECT_EQ(state->themePreference.get(), app::ThemePreference::dark);
  EXPECT_EQ(kit.defaults().string("themePreference"), "dark");
  state->setThemePreference(app::ThemePreference::system);
  settle();
  EXPECT_EQ(picker.selection(), 0);
}

std::vector<std::string> microphoneTitles(const MicrophoneSection& section) {
  std::vector<std::string> titles;
  for (const auto& choice : section.choices()) titles.push_back(choice.title);
  return titles;
}

TEST_F(SettingsSectionsFixture, TheMicrophonePickerListsTheChoicesAndFollowsTheDevices) {
  makeState();
  MicrophoneSection section(*state);
  EXPECT_EQ(microphoneTitles(section),
            (std::vector<std::string>{"Automatic (Laptop Microphone)", "System Default (Laptop Microphone)",
                                      "Laptop Microphone", "Dock Microphone (unavailable)"}));
  EXPECT_EQ(section.picker().selection(), 0);
  EXPECT_EQ(section.picker().menu().actions().size(), 4);

  kit.devices->setDevices({kSectionsLaptopMic, kSectionsHeadset}, kSectionsHeadset.id);
  state->audioInput().refreshInputDevices();
  settle();
  EXPECT_EQ(microphoneTitles(section),
            (std::vector<std::string>{"Automatic (Laptop Microphone)", "System Default (Headset)",
                                      "Laptop Microphone", "Headset"}));
}

TEST_F(SettingsSectionsFixture, AChoiceGoesThroughTheAppStateWhichMayRefuseIt) {
  struct Case {
    const char* name;
    int index;
    app::State state;
    MicrophoneSelectionOption selection;
    int shown;
  };
  const Case cases[] = {
      {"a named device", 2, app::State::ready, MicrophoneSelectionOption::device(kSectionsLaptopMic.id), 2},
      {"the system default", 1, app::State::ready, MicrophoneSelectionOption::systemDefault(), 1},
      {"an unavailable device is refused", 3, app::State::ready, MicrophoneSelectionOption::automatic(), 0},
      {"nothing during a capture", 2, app::State::transcribing, MicrophoneSelectionOption::automatic(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit localKit;
    localKit.devices->setDevices({kSectionsLaptopMic, kSectionsDockMic}, kSectionsLaptopMic.id);
    auto local = localKit.make();
    app::CaptureSessionTestKit::setState(local->captureSession(), c.state);
    local->audioInput().refreshInputDevices();
    localKit.main.runUntilIdle();
    MicrophoneSection section(*local);
    EXPECT_EQ(section.picker().isEnabled(), c.state == app::State::ready);
    section.picker().menu().actions().at(c.index)->trigger();
    localKit.main.runUntilIdle();
    EXPECT_EQ(local->audioInput().microphoneSelection, c.selection);
    EXPECT_EQ(section.picker().selection(), c.shown);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsSectionsFixture, CopyDebugInfoPutsTheSummaryOnTheClipboard) {
  makeState();
  DiagnosticsSection section(*state);
  section.copyButton().click();
  const auto copied = kit.pasteboard.plainText();
  ASSERT_TRUE(copied);
  EXPECT_TRUE(copied->starts_with("Tavrin Debug Info\n"));
  EXPECT_NE(copied->find("Recent Logs ("), std::string::npos);
}

TEST_F(SettingsSectionsFixture, ExportShowsItsFailure) {
  // Its own folder, so runs of other builds at the same time do not meet it.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tavrin-settings-export-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::remove_all(folder);
  kit.services.diagnosticsExport.outputDirectory = folder / "Downloads";
  kit.services.diagnosticsExport.temporaryDirectory = folder;
  kit.services.diagnosticsExport.crashReportsDirectory = folder / "crashes";
  std::filesystem::create_directories(folder);
  kit.services.diagnosticsExport.archiver = "/bin/false";
  makeState();
  DiagnosticsSection section(*state);
  EXPECT_FALSE(section.isErrorShown());
  section.exportButton().click();
  settle();
  EXPECT_TRUE(kit.windows->revealed.empty());
  EXPECT_TRUE(section.isErrorShown());
  EXPECT_EQ(section.errorText(),
            QStringLiteral("Failed to export: Failed to create diagnostics zip (status 1)"));
  state->statusLines().setErrorMessage(std::nullopt);
  settle();
  EXPECT_FALSE(section.isErrorShown());
  std::filesystem::remove_all(folder);
}

TEST_F(SettingsSectionsFixture, TheUnlockControlOpensTheAskDiagnosticsPanel) {
  makeState();
  DiagnosticsSection section(*state);
  EXPECT_TRUE(section.isUnlockShown());
  EXPECT_FALSE(section.isAskPanelShown());
  section.unlockButton().click();
  settle();
  EXPECT_TRUE(state->askDiagnostics().askDiagnosticsPanelUnlocked().get());
  EXPECT_EQ(kit.records("compose.diagnostics.unlocked").size(), 1U);
  EXPECT_TRUE(section.isAskPanelShown());
  EXPECT_FALSE(section.isUnlockShown());
  QCheckBox* save = section.askPanel().switchNamed(QStringLiteral("Save Ask debug bundles"));
  QCheckBox* upload = section.askPanel().switchNamed(QStringLiteral("Upload Ask debug traces"));
  ASSERT_TRUE(save && upload);
  // Uploading needs saving: the app state refuses it alone, and the switch shows that.
  upload->click();
  settle();
  EXPECT_FALSE(upload->isChecked());
  save->click();
  upload->click();
  settle();
  EXPECT_TRUE(state->askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
  save->click();
  settle();
  EXPECT_FALSE(upload->isChecked());
}

}  // namespace
}  // namespace tavrin::ui::settings
