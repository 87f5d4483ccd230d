// The archive reader against NumPy: files that np.savez and np.savez_compressed
// write, read back as np.load reads them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "speech/foundation/NpzArchive.h"
#include "speech/testing/Oracles.h"
#include "speech/testing/PythonOracle.h"

namespace vocalframe::foundation {
namespace {

TEST(NpzArchiveNumPyTest, ArraysMatchNumPysOwnLoad) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  const auto folder = vocalframe::testing::runOracle("numpy_npz.py", {});
  std::ifstream reference(folder / "reference.txt");
  std::map<std::string, NpzArchive> archives;
  std::size_t compared = 0;
  for (std::string heading, values; std::getline(reference, heading) && std::getline(reference, values);) {
    std::istringstream words(heading);
    std::string archive, name;
    words >> archive >> name;
    std::vector<std::int64_t> shape;
    for (std::int64_t dimension; words >> dimension;) shape.push_back(dimension);
    if (!archives.contains(archive))
      archives.emplace(archive, NpzArchive::read(folder / (archive + ".npz"), 1 << 20));
    const NumPyArray& array = archives.at(archive).array(name, shape);
    EXPECT_EQ(array.values, vocalframe::testing::numbersOf(values)) << archive << " " << name;
    ++compared;
  }
  EXPECT_EQ(compared, 12u);
  for (const auto& [archive, arrays] : archives) EXPECT_EQ(arrays.arrays().size(), 6u) << archive;
}

}  // namespace
}  // namespace vocalframe::foundation
