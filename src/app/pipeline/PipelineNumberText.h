#pragma once
// Numbers in event metadata, for the pipeline and the services beside it.

#include <string>

namespace tavrin::app {

// printf-style text of one number ("%.3f").
std::string pipelineNumberText(const char* format, double value);

}  // namespace tavrin::app
