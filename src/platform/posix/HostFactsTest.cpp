#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "speech/asr/AsrModels.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/UsableCores.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;

// Narrows the calling thread to its first allowed processor, and gives it back its
// mask on leaving, whatever the test's outcome.
class NarrowedAffinity {
 public:
  NarrowedAffinity() {
    CPU_ZERO(&original);
    if (::sched_getaffinity(0, sizeof original, &original) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &original)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    narrowed = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~NarrowedAffinity() {
    if (narrowed) ::sched_setaffinity(0, sizeof original, &original);
  }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;
  bool narrowed = false;

 private:
  cpu_set_t original;
};

TEST(HostFacts, AThreadNarrowedToOneProcessorGivesTheEncoderOneThread) {
  const UsableCores before = usableCores();
  if (before.count < 2) GTEST_SKIP() << "this process may use one core: no mask can narrow it";
  const int physical = readHostFacts().physicalCores;
  const auto all = ComputeUnits::all;
  {
    NarrowedAffinity mask;
    ASSERT_TRUE(mask.narrowed) << "the test's affinity mask could not be set";
    EXPECT_EQ(readHostFacts().affinityCores, 1);
    EXPECT_EQ(readHostFacts().physicalCores, physical);
    EXPECT_EQ(usableCores(), (UsableCores{1, CoreLimit::affinity}));
    EXPECT_EQ(asr::encoderModelOptions(all).intraOpThreads, 1);
    EXPECT_EQ(asr::decoderJointModelOptions(all).intraOpThreads, 1);
  }
  EXPECT_EQ(usableCores(), before) << "the mask was given back";
  EXPECT_EQ(asr::encoderModelOptions(all).intraOpThreads, std::clamp(before.count, 1, 8));
}

TEST(HostFacts, TheQuotaIsTheSmallestOfTheProcessGroupAndTheGroupsAboveIt) {
  struct Case {
    const char* name;
    const char* cgroup;                         // <root>/proc/self/cgroup
    std::map<std::string, std::string> cpuMax;  // group folder -> cpu.max
    std::optional<double> cores;
  };
  const Case cases[] = {
      {"a slice's quota binds the scope below it",
       "0::/app.slice/tavrin.scope\n",
       {{"app.slice", "150000 100000\n"}, {"app.slice/tavrin.scope", "max 100000\n"}},
       1.5},
      {"the group's own quota",
       "0::/user.slice/app.scope\n",
       {{"user.slice/app.scope", "200000 100000\n"}},
       2.0},
      {"the smaller of two", "0::/a/b\n", {{"a", "100000 100000\n"}, {"a/b", "300000 100000\n"}}, 1.0},
      {"a container's root group", "0::/\n", {{"", "400000 100000\n"}}, 4.0},
      {"no quota anywhere", "0::/a\n", {{"", "max 100000\n"}, {"a", "max 100000\n"}}, std::nullopt},
      {"the v1 controllers only", "1:cpu:/a\n", {{"a", "100000 100000\n"}}, std::nullopt},
      {"a damaged quota is passed over", "0::/a\n", {{"a", "-5 100000\n"}}, std::nullopt},
  };
  const fs::path root = tavrin::testsupport::processSandbox() / "cgroup-root";
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root / "proc/self");
    std::ofstream(root / "proc/self/cgroup") << c.cgroup;
    for (const auto& [group, text] : c.cpuMax) {
      const fs::path folder = root / "sys/fs/cgroup" / group;
      fs::create_directories(folder);
      std::ofstream(folder / "cpu.max") << text;
    }
    EXPECT_EQ(readQuotaCores(root), c.cores) << c.name;
  }
  fs::remove_all(root);
  EXPECT_EQ(readQuotaCores(root), std::nullopt) << "no files";
}

}  // namespace
}  // namespace vocalframe::foundation
