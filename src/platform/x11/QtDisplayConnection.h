#pragma once
// Qt's own Xlib connection to the display (its GL work runs on it, on the render thread too).
// Main thread, once the QGuiApplication exists.

namespace tavrin::platform {

// Qt's connection breaking goes dead instead of ending the process from whichever thread meets
// it first (keepDisplayLossFromEndingTheProcess); the main thread still hears of it through Qt.
void keepQtDisplayLossFromEndingTheProcess();

}  // namespace tavrin::platform
