#include "platform/x11/QtDisplayConnection.h"

#include <QGuiApplication>

#include "platform/x11/X11Support.h"

namespace tavrin::platform {

void keepQtDisplayLossFromEndingTheProcess() {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  keepDisplayLossFromEndingTheProcess(x11 ? x11->display() : nullptr);
}

}  // namespace tavrin::platform
