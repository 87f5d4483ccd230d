#pragma once
// Reads a progress stream to its end on a virtual executor: the values and how
// it ended ("finished" or the failure's text). Test code only.

#include <string>
#include <vector>

#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ProgressEmitter.h"

namespace vocalframe::testing {

struct Drained {
  std::vector<double> values;
  std::string end;
};

inline Drained drain(asr::ProgressEmitter::Stream& stream) {
  tavrin::runtime::VirtualExecutor executor;
  Drained out;
  tavrin::runtime::spawn(executor, [&]() -> tavrin::runtime::Task<> {
    try {
      while (auto value = co_await stream.next()) out.values.push_back(*value);
      out.end = "finished";
    } catch (const std::exception& error) {
      out.end = error.what();
    }
  });
  executor.runUntilIdle();
  return out;
}

}  // namespace vocalframe::testing
