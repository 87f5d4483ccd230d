// The built tavrin app's first dictation press on the private desktop: nothing of the pill is on
// the screen before the press, and the press shows it. How long the press holds up the main
// loop is measured by BM_PillFirstPressShowing (bench/PillBench.cpp): a test asserts no time.
#include <QImage>
#include <algorithm>
#include <string>

#include "platform/onnxruntime/TinyOnnxModels.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

// The longest stall the probe of TAVRIN_TEST_MAIN_LOOP_STALL_MS reported in `records`.
long longestStallMilliseconds(const std::vector<std::string>& records) {
  long longest = 0;
  for (const auto& record : records) {
    const std::string key = "\"gapMilliseconds\":\"";
    const auto at = record.find(key);
    if (at != std::string::npos) longest = std::max(longest, std::atol(record.c_str() + at + key.size()));
  }
  return longest;
}

// The pill's 494 x 494 panel at the bottom centre of the 1280 x 800 screen.
const QRect kPanelArea(393, 306, 494, 494);

// The pixels of `area` that differ between two pictures of the screen.
int changedPixels(const QImage& before, const QImage& after, const QRect& area) {
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
  return changed;
}

class TavrinAppFirstPressTest : public TavrinAppTest {
 protected:
  QImage screen(const std::string& name) const {
    const auto path = fs::path(TAVRIN_UI_RENDERS_DIR) / (name + ".ppm");
    fs::create_directories(path.parent_path());
    return platform::saveScreenshot(path.string()) ? QImage(QString::fromStdString(path.string())) : QImage();
  }
};

// With the stall probe on, the app logs every stretch of 40 ms or more in which its main loop
// ran nothing: the press comes once the launch's own work is done. Before the first press, the
// screen under the pill's panel stays as the window below drew it (a white window over the
// whole screen); the press shows the pill there. The longest stall while the key is held is
// printed, not judged.
TEST_F(TavrinAppFirstPressTest, TheFirstDictationPressShowsThePillWhereNothingShowedBefore) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"hello"});
  seedOnboarded();
  environmentOverrides.emplace_back("TAVRIN_TEST_MAIN_LOOP_STALL_MS", "40");
  ASSERT_NO_FATAL_FAILURE(startTrayHost());
  foundation::runAndCollect("/usr/bin/xdotool", {"mousemove", "0", "0"});

  const auto report = home / "window.json";
  testsupport::BackgroundProcess window(
      {TAVRIN_DESKTOP_FIXTURE, "--report", report.string(), "--size", "1280x800", "--colour", "#FFFFFF"});
  ASSERT_TRUE(waitForApp([&] { return fs::exists(report); })) << "the fixture window did not start";
  std::this_thread::sleep_for(1s);
  const QImage before = screen("app-first-press-before-launch");
  ASSERT_FALSE(before.isNull());
  app = start({TAVRIN_APP_PATH});
  // Every picture from the launch until a second after the app is ready.
  int launchPictures = 0;
  std::optional<std::chrono::steady_clock::time_point> readyAt;
  waitForApp(
      [&] {
        const QImage shot = screen("app-first-press-launch");
        ++launchPictures;
        const int changed = shot.isNull() ? -1 : changedPixels(before, shot, kPanelArea);
        EXPECT_EQ(changed, 0) << "something showed where the pill would, picture " << launchPictures;
        if (!readyAt && logged("app.ready") && logged("model.warmup.success"))
          readyAt = std::chrono::steady_clock::now();
        return changed != 0 || (readyAt && std::chrono::steady_clock::now() - *readyAt > 1s);
      },
      60s);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(readyAt) << log();

  // The launch's own work done: no stall for two seconds.
  std::size_t stalls = count("app.main_loop.stalled");
  auto quietSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForApp(
      [&] {
        if (const auto now = count("app.main_loop.stalled"); now != stalls) {
          stalls = now;
          quietSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quietSince > 2s;
      },
      60s))
      << log();

  // The key held for two seconds: the stalls its press caused are reported by then, and the
  // release's own work (the end of the recording) is not among them.
  const std::vector<float> quiet(4800 * 2, 0.0F);
  waitUntilTheKeyListenerHears();
  foundation::runAndCollect("/usr/bin/xdotool", {"keydown", "Super_R"});
  for (int i = 0; i < 20; ++i) {
    platform::pulse::feedTestMicrophone(quiet);
    std::this_thread::sleep_for(100ms);
  }
  const QImage held = screen("app-first-press-held");
  auto records = recordsOf("app.main_loop.stalled");
  foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Super_R"});
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(stalls));
  const long longest = longestStallMilliseconds(records);
  std::cout << "[ timing   ] the longest stall while the first press was held: " << longest << " ms of "
            << records.size() << " stalls\n";
  ASSERT_FALSE(held.isNull());
  EXPECT_GT(changedPixels(before, held, kPanelArea), 1000) << "the press shows the pill over the window";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
