#pragma once
// How the audio services write diagnostic events: through the common log seam, bound by the
// application to the process's diagnostic log. Never called from the audio input thread.

#include "foundation/LogWriter.h"

namespace tavrin::audio {

using LogLevel = foundation::DiagnosticLog::Level;
using LogMetadata = foundation::DiagnosticLog::Metadata;
using LogFunction = foundation::LogWriter;

}  // namespace tavrin::audio
