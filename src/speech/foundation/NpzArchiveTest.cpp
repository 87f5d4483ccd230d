#include "speech/foundation/NpzArchive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/foundation/ModelNames.h"
#include "speech/foundation/NumPyFileError.h"
#include "speech/testing/Files.h"
#include "speech/testing/NpzFiles.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vocalframe::testing::littleEndianBytes;
using vocalframe::testing::npy;
using vocalframe::testing::npyF8;
using vocalframe::testing::valueBytes;
using vocalframe::testing::zip;
using vocalframe::testing::ZipMember;

// Ample for the small arrays of these tests; the hostile rows show what a limit refuses.
constexpr std::uint64_t kLimit = 1 << 20;

TEST(NpzArchiveTest, ReadsStoredAndDeflatedMembersInRowMajorOrder) {
  const std::string matrix = npyF8("(2, 3)", {1, 2, 3, 4, 5, 6});
  const std::string fortran = npyF8("(2, 3)", {1, 4, 2, 5, 3, 6}, true);
  const std::string floats =
      npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2,), }", valueBytes<float>({0.5f, -1.25f}));
  const std::string scalar = npyF8("()", {7});
  ZipMember zip64("z.npy", npyF8("(1,)", {9}), true);
  zip64.zip64 = true;
  const NpzArchive archive = NpzArchive::parse(zip({{"m.npy", matrix},
                                                    zip64,
                                                    {"f.npy", fortran, true},
                                                    {"v.npy", floats, true},
                                                    {"s.npy", scalar},
                                                    {"readme.txt", "not an array"}}),
                                               "test.npz", kLimit);
  EXPECT_EQ(archive.arrays().size(), 5u);
  EXPECT_THAT(archive.array("z", {1}).values, ElementsAre(9));
  for (const char* name : {"m", "f"}) {
    EXPECT_THAT(archive.array(name, {2, 3}).values, ElementsAre(1, 2, 3, 4, 5, 6)) << name;
  }
  EXPECT_THAT(archive.array("v", {2}).values, ElementsAre(0.5, -1.25));
  EXPECT_THAT(archive.array("s", {}).values, ElementsAre(7));

  const auto file = tavrin::testsupport::processSandbox() / "written.npz";
  vocalframe::testing::writeWholeFile(file, zip({{"m.npy", matrix}}));
  EXPECT_THAT(NpzArchive::read(file, kLimit).array("m", {2, 3}).values, ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST(NpzArchiveTest, FortranOrderOfThreeDimensions) {
  std::vector<double> columnMajor(24);
  // Element (i, j, k) of shape (2, 3, 4) holds 100 i + 10 j + k.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) columnMajor[i + 2 * j + 6 * k] = 100 * i + 10 * j + k;
  const NumPyArray array = NumPyArray::parse(npyF8("(2, 3, 4)", columnMajor, true), "cube.npy");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(array.values[12 * i + 4 * j + k], 100 * i + 10 * j + k);
}

// NumPy's limit, 64 dimensions, is taken in either order.
TEST(NpzArchiveTest, SixtyFourDimensionsAreTaken) {
  std::string shape = "(2";
  for (int d = 0; d < 62; ++d) shape += ", 1";
  shape += ", 3)";
  const NumPyArray array = NumPyArray::parse(npyF8(shape, {1, 4, 2, 5, 3, 6}, true), "wide.npy");
  EXPECT_EQ(array.shape.size(), 64u);
  EXPECT_THAT(array.values, ElementsAre(1, 2, 3, 4, 5, 6));
}

// A dimension of 0 leaves no values, however large the others are: such an array is read,
// in either order.
TEST(NpzArchiveTest, AnArrayOfNoValuesIsReadWhateverItsOtherDimensions) {
  const std::string huge = "4611686018427387904";
  for (const std::string& shape : {"(" + huge + ", 0)", "(0, " + huge + ")", "(3, 0, " + huge + ")"}) {
    for (const bool fortran : {false, true}) {
      const NumPyArray array = NumPyArray::parse(npyF8(shape, {}, fortran), "empty.npy");
      EXPECT_TRUE(array.values.empty()) << shape;
      EXPECT_EQ(array.shape.size(), shape == "(3, 0, " + huge + ")" ? 3u : 2u) << shape;
    }
  }
  // Values where the shape has none are still refused.
  EXPECT_THROW(NumPyArray::parse(npyF8("(" + huge + ", 0)", {1}), "empty.npy"), NumPyFileException);
}

TEST(NpzArchiveTest, HostileAndBrokenFilesGiveTypedErrors) {
  const std::string good = npyF8("(2,)", {1, 2});
  struct Case {
    const char* name;
    std::string bytes;
    NumPyFileError error;
    std::string detail;
  };
  ZipMember bomb("x.npy", good + std::string(4000, '\0'), true);
  bomb.declaredSize = static_cast<std::int64_t>(good.size());
  ZipMember brokenDeflate("x.npy", good, true), unknownMethod("x.npy", good), wrongSize("x.npy", good);
  brokenDeflate.stored = "\x07broken";
  unknownMethod.method = 14;
  wrongSize.declaredSize = 3;
  std::string badChecksum = zip({{"x.npy", good}});
  badChecksum[30 + 5 + good.size() - 1] ^= 1;
  // Three entries share one member's bytes: inflating each would cost three times the file.
  const std::string large = npyF8("(200,)", std::vector<double>(200, 1.0));
  std::vector<ZipMember> sharing(3, ZipMember("a.npy", large));
  sharing[1].name = "b.npy";
  sharing[2].name = "c.npy";
  sharing[1].sharesWith = sharing[2].sharesWith = 0;
  const std::string shared = zip(sharing);
  // 2.4 MB of zeros that deflate to a few kilobytes, their size declared as it is, and a
  // member that declares 8 GiB through its zip64 record: both refused before inflating.
  const ZipMember honest("big.npy", npyF8("(300000,)", std::vector<double>(300000, 0.0)), true);
  ZipMember compressed = honest;
  compressed.stored = vocalframe::testing::rawDeflate(honest.content);
  ZipMember huge("huge.npy", good, true);
  huge.declaredSize = std::int64_t{8} << 30;
  huge.zip64 = true;
  // A stored member of 2 MB whose headers declare 16 bytes: within the limit by what they
  // say, past it by what it holds; refused before a byte of it is copied.
  ZipMember understated("x.npy", npyF8("(250000,)", std::vector<double>(250000, 0.0)));
  understated.declaredSize = 16;
  const std::string understatedDetail = "x.npy does not hold its declared size: it stores " +
                                        std::to_string(understated.content.size()) +
                                        " bytes, its headers declare 16";
  // More dimensions than NumPy allows, in Fortran order, where each one costs a step per value.
  std::string manyDimensions = "(2";
  for (int d = 0; d < 64; ++d) manyDimensions += ", 1";
  manyDimensions += ")";
  const Case cases[] = {
      {"not a zip", "hello", NumPyFileError::malformedArchive, "too short for a zip archive"},
      {"no end record", std::string(100, 'x'), NumPyFileError::malformedArchive,
       "no zip end-of-directory record"},
      {"checksum", badChecksum, NumPyFileError::malformedArchive, "x.npy fails its checksum"},
      {"inflates past its size", zip({bomb}), NumPyFileError::malformedArchive,
       "x.npy inflates beyond its declared size"},
      {"corrupt deflate", zip({brokenDeflate}), NumPyFileError::malformedArchive,
       "x.npy has corrupt compressed data"},
      {"unknown method", zip({unknownMethod}), NumPyFileError::unsupportedArchive,
       "x.npy uses compression method 14"},
      {"wrong declared size", zip({wrongSize}), NumPyFileError::malformedArchive,
       "x.npy does not hold its declared size"},
      {"shared member bytes", shared, NumPyFileError::malformedArchive,
       "the members claim more bytes than the file holds"},
      {"shape larger than the data", zip({{"x.npy", npyF8("(3,)", {1, 2})}}), NumPyFileError::malformedArray,
       "the shape claims more values than the file holds"},
      {"shape smaller than the data", zip({{"x.npy", npyF8("(1,)", {1, 2})}}), NumPyFileError::malformedArray,
       "the shape holds 1 values but the data has 16 bytes"},
      {"huge shape", zip({{"x.npy", npyF8("(4611686018427387904, 4611686018427387904)", {1, 2})}}),
       NumPyFileError::malformedArray, "the shape claims more values than the file holds"},
      {"dimension overflows", zip({{"x.npy", npyF8("(99999999999999999999,)", {1})}}),
       NumPyFileError::malformedArray, "a dimension is too large"},
      {"negative dimension", zip({{"x.npy", npyF8("(-2,)", {1, 2})}}), NumPyFileError::malformedArray,
       "a dimension is not a whole number"},
      {"integers", zip({{"x.npy", npy("{'descr': '<i4', 'fortran_order': False, 'shape': (1,), }", "abcd")}}),
       NumPyFileError::unsupportedArray, "element type '<i4'"},
      {"big-endian", zip({{"x.npy", npy("{'descr': '>f8', 'fortran_order': False, 'shape': (0,), }", "")}}),
       NumPyFileError::unsupportedArray, "element type '>f8'"},
      {"no signature", zip({{"x.npy", "NUMPY" + good}}), NumPyFileError::malformedArray,
       "no NumPy array signature"},
      {"header past the end", zip({{"x.npy", good.substr(0, 20)}}), NumPyFileError::malformedArray,
       "the header is cut short"},
      {"key missing", zip({{"x.npy", npy("{'descr': '<f8', 'shape': (0,), }", "")}}),
       NumPyFileError::malformedArray, "the header lacks descr, fortran_order or shape"},
      {"unknown key",
       zip({{"x.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (0,), 'x': 1}", "")}}),
       NumPyFileError::malformedArray, "unexpected key 'x' in the header"},
      {"two members of one name", zip({{"x.npy", good}, {"x.npy", good}}), NumPyFileError::malformedArchive,
       "two members named x.npy"},
      {"honestly declared large inflation", zip({compressed}), NumPyFileError::tooLarge,
       "big.npy declares 2400072 bytes, taking the arrays past the 1048576 they may take together"},
      {"8 GiB declared through zip64", zip({huge}), NumPyFileError::tooLarge,
       "huge.npy declares 8589934592 bytes, taking the arrays past the 1048576 they may take together"},
      {"a stored member past the limit whose headers understate it", zip({understated}),
       NumPyFileError::malformedArchive, understatedDetail},
      {"65 dimensions", zip({{"x.npy", npyF8(manyDimensions, {1, 2}, true)}}), NumPyFileError::malformedArray,
       "the shape has more than 64 dimensions"},
  };
  for (const Case& c : cases) {
    try {
      NpzArchive::parse(c.bytes, "hostile.npz", kLimit);
      ADD_FAILURE() << c.name;
    } catch (const NumPyFileException& error) {
      EXPECT_EQ(error.code(), c.error) << c.name << ": " << error.what();
      EXPECT_THAT(error.what(), HasSubstr(c.detail)) << c.name;
      EXPECT_THAT(error.what(), ::testing::StartsWith("hostile.npz")) << c.name;
    }
  }
}

// The limit holds for the archive as a whole: members that each fit it, and compress to
// a few hundred bytes, may not together inflate past it. What a read may allocate is the
// limit: an archive that declares exactly that much reads, one byte more is refused
// before anything is inflated.
TEST(NpzArchiveTest, TheLimitBoundsTheWholeArchive) {
  constexpr std::uint64_t kArchiveLimit = ModelNames::PLDA::maxArchiveBytes;
  const std::string member = npyF8("(40000,)", std::vector<double>(40000, 0.0));
  const std::string deflated = vocalframe::testing::rawDeflate(member);
  std::vector<ZipMember> many;
  for (int i = 0; i < 24; ++i) {
    ZipMember next("a" + std::to_string(i) + ".npy", member, true);
    next.stored = deflated;
    many.push_back(std::move(next));
  }
  const std::string hostile = zip(many);
  ASSERT_LT(member.size(), kArchiveLimit);
  ASSERT_LT(hostile.size(), member.size() / 10);
  try {
    NpzArchive::parse(hostile, "plda.npz", kArchiveLimit);
    ADD_FAILURE() << "24 members of " << member.size() << " bytes each were read";
  } catch (const NumPyFileException& error) {
    EXPECT_EQ(error.code(), NumPyFileError::tooLarge);
    EXPECT_THAT(error.what(), HasSubstr("a1.npy declares " + std::to_string(member.size()) +
                                        " bytes, taking the arrays past the " +
                                        std::to_string(kArchiveLimit) + " they may take together"));
  }

  // Two arrays and a text member (not an array, never inflated) at exactly the limit.
  const std::string first = npyF8("(300,)", std::vector<double>(300, 1.0)), second = npyF8("(2,)", {1, 2});
  const std::vector<ZipMember> atLimit = {{"a.npy", first, true}, {"b.npy", second}, {"notes.txt", "x"}};
  const std::uint64_t total = first.size() + second.size();
  EXPECT_EQ(NpzArchive::parse(zip(atLimit), "two.npz", total).arrays().size(), 2u);
  EXPECT_THROW(NpzArchive::parse(zip(atLimit), "two.npz", total - 1), NumPyFileException);
}

TEST(NpzArchiveTest, EveryTruncationIsRefused) {
  const std::string whole = zip({{"a.npy", npyF8("(2,)", {1, 2})}, {"b.npy", npyF8("(1,)", {3}), true}});
  ASSERT_EQ(NpzArchive::parse(whole, "whole.npz", kLimit).arrays().size(), 2u);
  for (std::size_t length = 0; length < whole.size(); ++length)
    EXPECT_THROW(NpzArchive::parse(whole.substr(0, length), "cut.npz", kLimit), NumPyFileException) << length;
}

TEST(NpzArchiveTest, MissingFilesAndArraysNameWhatIsWrong) {
  const auto missing = tavrin::testsupport::processSandbox() / "absent.npz";
  try {
    NpzArchive::read(missing, kLimit);
    ADD_FAILURE();
  } catch (const NumPyFileException& error) {
    EXPECT_EQ(error.code(), NumPyFileError::unreadable);
    EXPECT_EQ(error.what(), missing.string() + " cannot be read: No such file or directory");
  }
  const NpzArchive archive = NpzArchive::parse(zip({{"m.npy", npyF8("(2, 1)", {1, 2})}}), "plda.npz", kLimit);
  const std::pair<std::string, std::string> lookups[] = {
      {"psi", "plda.npz lacks an expected array: no array 'psi'"},
      {"m", "plda.npz lacks an expected array: array 'm' has shape (2, 1), expected (2,)"},
  };
  for (const auto& [name, message] : lookups) {
    try {
      archive.array(name, {2});
      ADD_FAILURE() << name;
    } catch (const NumPyFileException& error) {
      EXPECT_EQ(error.code(), NumPyFileError::missingArray);
      EXPECT_EQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace vocalframe::foundation
