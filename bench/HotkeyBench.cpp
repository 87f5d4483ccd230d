// Cost of one key event on the hotkey listener's thread: the X11 keycode conversion, key
// processing under the state lock, delivery of the notices and the latency count.

#include <benchmark/benchmark.h>

#include "platform/keys/X11KeyCodes.h"
#include "runtime/VirtualExecutor.h"
#include "shortcuts/FakeHotkeyEventTap.h"
#include "shortcuts/HotkeyManager.h"

namespace {

using namespace tavrin;
using shortcuts::HotkeyAction;
using shortcuts::ShortcutBinding;

struct Rig {
  Rig() {
    manager = shortcuts::HotkeyManager::create({main, main, main, taps.factory(), nullptr, nullptr});
    shortcuts::HotkeyManager::Handlers handlers;
    handlers.onHotkeyDown = [this](HotkeyAction, bool) { ++notices; };
    handlers.onHotkeyUp = [this](HotkeyAction) { ++notices; };
    manager->setHandlers(std::move(handlers));
    manager->startListening(
        {{HotkeyAction::dictate, ShortcutBinding::modifierOnly(54)},
         {HotkeyAction::command, ShortcutBinding::modifierOnly(61)},
         {HotkeyAction::handsFree, ShortcutBinding::combo(49, shortcuts::modifierFlags::control)}});
  }

  // One X key press or release as the listener handles it.
  void key(shortcuts::X11KeyCode code, bool pressed) {
    if (auto event = converter.convert(code, pressed)) benchmark::DoNotOptimize(taps.last->send(*event));
  }

  runtime::VirtualExecutor main;
  shortcuts::FakeHotkeyEventTapFactory taps;
  std::shared_ptr<shortcuts::HotkeyManager> manager;
  shortcuts::X11KeyEventConverter converter;
  int notices = 0;
};

void BM_OrdinaryKeyPassing(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.key(38, true);
    rig.key(38, false);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_OrdinaryKeyPassing);

void BM_PushToTalkPressAndRelease(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.key(134, true);
    rig.key(134, false);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_PushToTalkPressAndRelease);

void BM_CombinationPressAndRelease(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.key(37, true);
    rig.key(65, true);
    rig.key(65, false);
    rig.key(37, false);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CombinationPressAndRelease);

}  // namespace
