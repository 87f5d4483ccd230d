#include "ui/shell/DesktopServices.h"

#include <unistd.h>

#include "app/reachability/SystemNetworkPathSource.h"
#include "insertion/ClipboardManager.h"
#include "insertion/OwnWindowAccessibility.h"
#include "insertion/PasteSurfacePolicyStore.h"
#include "insertion/TextPaster.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiElementFactory.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/dbus/DBusConnection.h"
#include "platform/dbus/LinuxSystemPowerEvents.h"
#include "platform/keys/SyntheticKeyRegistry.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/x11/ShortcutListenerKeyRegistry.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11DesktopWindows.h"
#include "platform/x11/X11DisplayWakeWatcher.h"
#include "platform/x11/X11Keystrokes.h"
#include "ui/shell/QtAccessibilityElementFactory.h"

namespace tavrin::ui::shell {
namespace {

// None when the bus cannot be reached: what needs it then reports nothing.
std::shared_ptr<platform::dbus::DBusConnection> desktopBus(platform::dbus::BusKind kind) {
  try {
    return platform::dbus::DBusConnection::open(kind);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

DesktopServices::DesktopServices(runtime::RunLoop& main, foundation::AppEnvironment& environment)
    : instrumentation_(
          std::make_unique<foundation::AXCallInstrumentation>(foundation::AXCallInstrumentation::Environment{
              main, accessibilityCalls_, runtime::SystemClock::shared(), environment.diagnosticLog(),
              ::getpid()})),
      syntheticKeys_(std::make_shared<shortcuts::SyntheticKeyRegistry>(main.clock())),
      keystrokeRegistry_(std::make_unique<insertion::ShortcutListenerKeyRegistry>(syntheticKeys_)) {
  soundServer_ = platform::pulse::PulseConnection::start("Tavrin");
  devices_ = std::make_shared<platform::pulse::PulseAudioInputDeviceManager>(soundServer_);
  const auto systemBus = desktopBus(platform::dbus::BusKind::system);
  reachability_ =
      std::make_shared<app::SystemNetworkReachabilityMonitor>(app::makeSystemNetworkPathSource(systemBus));
  powerEvents_ = std::make_shared<platform::dbus::LinuxSystemPowerEvents>(
      systemBus, desktopBus(platform::dbus::BusKind::session),
      [](std::function<void()> onWake) { return platform::observeX11DisplayWake("", std::move(onWake)); });
  buildPaster(main, environment);
}

DesktopServices::~DesktopServices() = default;

void DesktopServices::buildPaster(runtime::RunLoop& main, foundation::AppEnvironment& environment) {
  windows_ = platform::X11DesktopWindows::open();
  clipboard_ = platform::X11Clipboard::open();
  keystrokes_ = platform::X11Keystrokes::open({}, keystrokeRegistry_.get());
  atspi_ = platform::AtspiSession::start();
  if (!windows_ || !clipboard_ || !keystrokes_ || !atspi_) return;
  const auto activeProcess = [windows = windows_.get()]() -> std::optional<int32_t> {
    const auto window = windows->activeWindow();
    return window ? std::optional(window->pid) : std::nullopt;
  };
  accessibility_ = std::make_unique<platform::AtspiAccessibility>(atspi_, activeProcess, *instrumentation_);
  elements_ = std::make_shared<QtAccessibilityElementFactory>(
      std::make_shared<platform::AtspiElementFactory>(atspi_, activeProcess), activeProcess, ::getpid());
  focusedFields_ =
      std::make_unique<insertion::OwnWindowAccessibility>(insertion::OwnWindowAccessibility::Parts{
          *accessibility_, *elements_, *instrumentation_, activeProcess, ::getpid()});
  surfacePolicies_ =
      std::make_unique<insertion::PasteSurfacePolicyStore>(environment.defaults(), "pasteSurfacePolicyStore");
  clipboardManager_ = std::make_unique<insertion::ClipboardManager>(*clipboard_);
  paster_ = std::make_shared<insertion::TextPaster>(
      *clipboardManager_, foundation::diagnosticLogWriter(environment.sharedDiagnosticLog()),
      *surfacePolicies_, insertion::TextPaster::defaultDelayedRestoreScheduler(main),
      insertion::TextPaster::defaultSecureInputEvaluator(*focusedFields_),
      insertion::TextPaster::Desktop{*focusedFields_, *keystrokes_, *windows_, main});
  keyPressDesktop_ = std::make_shared<app::KeyPressDesktop>(
      app::KeyPressDesktop{*focusedFields_, *windows_, *accessibility_, *keystrokes_, *clipboardManager_});
}

void DesktopServices::fill(app::AppStateServices& services) const {
  services.soundServer = soundServer_;
  services.audioInputDeviceManager = devices_;
  services.networkReachabilityMonitor = reachability_;
  services.syntheticKeys = syntheticKeys_;
  services.paster = paster_;
  services.keyPressDesktop = keyPressDesktop_;
  services.systemPowerEvents = powerEvents_;
  // The paster's own clipboard; it outlives the app state.
  if (clipboard_)
    services.pasteboard = std::shared_ptr<insertion::Pasteboard>(std::shared_ptr<void>(), clipboard_.get());
}

}  // namespace tavrin::ui::shell
