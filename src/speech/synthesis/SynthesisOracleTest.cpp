// The synthesizer's numerical pieces against independent Python references: the
// random generator written out from its definition, the noise through a
// Kolmogorov–Smirnov test and the filters through scipy.signal.lfilter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "speech/synthesis/AudioPostProcessor.h"
#include "speech/synthesis/SeededGenerator.h"
#include "speech/testing/ExternalTools.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::quoted;

fs::path home() { return fs::path(std::getenv("HOME")); }

std::string runPython(const std::string& script, const std::string& arguments = "") {
  const fs::path file = home() / "oracle.py";
  std::ofstream(file) << script;
  return vocalframe::testing::toolOutput("/usr/bin/python3 " + quoted(file) + " " + arguments);
}

void writeFloats(const fs::path& file, const std::vector<float>& values) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

constexpr const char* kGeneratorScript = R"(
M = (1 << 64) - 1
def splitmix(seed, k):
    z = (seed + k * 0x9E3779B97F4A7C15) & M
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)
def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & M
class Xoshiro:
    def __init__(self, seed):
        self.s = [splitmix(seed, k) for k in range(1, 5)]
    def next(self):
        s = self.s
        result = (rotl((s[1] * 5) & M, 7) * 9) & M
        t = (s[1] << 17) & M
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result
    def bounded(self, bound):
        # Lemire's nearly divisionless method on the low 32 bits.
        m = (self.next() & 0xFFFFFFFF) * bound
        if (m & 0xFFFFFFFF) < bound:
            threshold = (2**32 - bound) % bound
            while (m & 0xFFFFFFFF) < threshold:
                m = (self.next() & 0xFFFFFFFF) * bound
        return m >> 32
for seed in (0, 1, 42, M):
    g = Xoshiro(seed)
    words = [g.next() for _ in range(5)]
    words += [g.bounded(b) for b in (1, 3, 1000, 16777217, 0xFFFFFFFF, 0x80000001)]
    print(' '.join(str(w) for w in words))
)";

TEST(SynthesisOracleTest, GeneratorMatchesItsDefinition) {
  std::ostringstream ours;
  for (std::uint64_t seed : {0ULL, 1ULL, 42ULL, ~0ULL}) {
    SeededGenerator generator(seed);
    for (int i = 0; i < 5; ++i) ours << generator.next() << ' ';
    for (std::uint32_t bound : {1U, 3U, 1000U, 16777217U, 0xFFFFFFFFU, 0x80000001U})
      ours << generator.nextBounded(bound) << (bound == 0x80000001U ? "" : " ");
    if (seed != ~0ULL) ours << '\n';
  }
  EXPECT_EQ(runPython(kGeneratorScript), ours.str());
}

TEST(SynthesisOracleTest, NoiseIsNormalWithTheTemperaturesDeviation) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy", "python3-scipy");
  for (float temperature : {0.7f, 1.0f}) {
    SeededGenerator generator(2026);
    std::vector<float> draws;
    while (draws.size() < 100000) {
      const LatentFrame noise = gaussianNoise(generator, temperature);
      draws.insert(draws.end(), noise.begin(), noise.end());
    }
    writeFloats(home() / "noise.f32", draws);
    const std::string pValue = runPython(R"(
import sys, numpy as np
from scipy import stats
x = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)
print(stats.kstest(x, 'norm', args=(0, np.sqrt(float(sys.argv[2])))).pvalue)
)",
                                         quoted(home() / "noise.f32") + " " + std::to_string(temperature));
    ASSERT_FALSE(pValue.empty());
    EXPECT_GT(std::stod(pValue), 1e-3) << "temperature " << temperature;
  }
}

TEST(SynthesisOracleTest, FiltersMatchTheirTransferFunctions) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy", "python3-scipy");
  std::vector<float> input(4800);
  SeededGenerator generator(5);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = 0.2f + 0.5f * std::sin(0.05f * static_cast<float>(i)) +
               static_cast<float>(generator.nextBounded(1000)) / 2000.0f;
  writeFloats(home() / "input.f32", input);
  std::vector<float> high = input;
  AudioPostProcessor::applyHighPass(high, 24000, 80);
  std::vector<float> low = input;
  AudioPostProcessor::applyLowPass(low, 24000, 10000);
  std::vector<float> shelf = input;
  AudioPostProcessor::applyHighShelf(shelf, 24000, 6000, -3);
  writeFloats(home() / "high.f32", high);
  writeFloats(home() / "low.f32", low);
  writeFloats(home() / "shelf.f32", shelf);

  const std::string errors = runPython(R"(
import sys, os, numpy as np
from scipy.signal import lfilter
d = sys.argv[1]
read = lambda n: np.fromfile(os.path.join(d, n + '.f32'), dtype='<f4').astype(np.float64)
x = read('input')
rate = 24000.0
def one_pole_rc(cutoff):
    return 1.0 / (cutoff * 2 * np.pi), 1.0 / rate
rc, dt = one_pole_rc(80.0)
a = rc / (dt + rc)
high = np.concatenate(([x[0]], lfilter([a], [1, -a], np.diff(x))))
rc, dt = one_pole_rc(10000.0)
a = dt / (dt + rc)
low = np.concatenate(([x[0]], lfilter([a], [1, -(1 - a)], x[1:], zi=[(1 - a) * x[0]])[0]))
A = 10 ** (-3 / 40.0)
w = 2 * np.pi * 6000 / rate
beta = np.sin(w) / 1.414 * 2 * np.sqrt(A)
c = np.cos(w)
b = [A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta)]
den = [(A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta]
shelf = lfilter(b, den, x)
for name, ref in (('high', high), ('low', low), ('shelf', shelf)):
    print(name, np.max(np.abs(read(name) - ref)))
)",
                                       quoted(home()));
  std::istringstream lines(errors);
  int compared = 0;
  for (std::string name; lines >> name;) {
    double error = 0;
    lines >> error;
    EXPECT_LT(error, 1e-4) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 3) << errors;
}

}  // namespace
}  // namespace vocalframe::synthesis
