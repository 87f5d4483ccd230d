#include "app/session/CaptureSession.h"

namespace tavrin::app {

CaptureSession::CaptureSession(runtime::RunLoop& main) : main_(main) {}

}  // namespace tavrin::app
