#pragma once
// Which processors a model may run on. On this platform every model runs on the
// CPU; the value is kept so callers can state their preference. Any thread.

namespace vocalframe::foundation {

enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

}  // namespace vocalframe::foundation
