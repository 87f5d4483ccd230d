#include "speech/foundation/NumPyArray.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>

#include "speech/foundation/NumPyFileError.h"

namespace vocalframe::foundation {
namespace {

static_assert(std::endian::native == std::endian::little, "the array bytes are read as they lie");

constexpr std::string_view kMagic = "\x93NUMPY";

struct Header {
  std::string descr;
  std::optional<bool> fortranOrder;
  std::optional<std::vector<std::int64_t>> shape;
};

// The header is a Python dictionary literal with exactly three keys, e.g.
// {'descr': '<f8', 'fortran_order': False, 'shape': (256, 128), }
class HeaderParser {
 public:
  HeaderParser(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  Header parse() {
    expect('{');
    Header header;
    bool descrSeen = false;
    while (!accept('}')) {
      const std::string key = quoted();
      expect(':');
      if (key == "descr" && !descrSeen) {
        header.descr = quoted();
        descrSeen = true;
      } else if (key == "fortran_order" && !header.fortranOrder) {
        header.fortranOrder = boolean();
      } else if (key == "shape" && !header.shape) {
        header.shape = tuple();
      } else {
        fail("unexpected key '" + key + "' in the header");
      }
      if (!accept(',')) {
        expect('}');
        break;
      }
    }
    skipSpace();
    if (position_ != text_.size()) fail("text after the header");
    if (!descrSeen || !header.fortranOrder || !header.shape)
      fail("the header lacks descr, fortran_order or shape");
    return header;
  }

 private:
  [[noreturn]] void fail(const std::string& problem) const {
    throw NumPyFileException(NumPyFileError::malformedArray, file_, problem);
  }

  void skipSpace() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])))
      ++position_;
  }

  bool accept(char c) {
    skipSpace();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!accept(c)) fail(std::string("expected '") + c + "' in the header");
  }

  std::string quoted() {
    skipSpace();
    if (position_ >= text_.size() || (text_[position_] != '\'' && text_[position_] != '"'))
      fail("expected a quoted name in the header");
    const char quote = text_[position_++];
    const std::size_t end = text_.find(quote, position_);
    if (end == std::string_view::npos) fail("unterminated text in the header");
    std::string value(text_.substr(position_, end - position_));
    position_ = end + 1;
    return value;
  }

  bool boolean() {
    skipSpace();
    static constexpr std::pair<std::string_view, bool> kWords[] = {{"True", true}, {"False", false}};
    for (const auto& [word, value] : kWords) {
      if (text_.substr(position_, word.size()) == word) {
        position_ += word.size();
        return value;
      }
    }
    fail("fortran_order is neither True nor False");
  }

  std::vector<std::int64_t> tuple() {
    expect('(');
    std::vector<std::int64_t> dimensions;
    while (!accept(')')) {
      // Reordering a Fortran-order array costs up to one step per dimension for each value.
      if (dimensions.size() == NumPyArray::kMaxDimensions)
        fail("the shape has more than " + std::to_string(NumPyArray::kMaxDimensions) + " dimensions");
      dimensions.push_back(integer());
      if (!accept(',')) {
        expect(')');
        break;
      }
    }
    return dimensions;
  }

  std::int64_t integer() {
    skipSpace();
    std::int64_t value = 0;
    const std::size_t start = position_;
    while (position_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[position_]))) {
      const int digit = text_[position_++] - '0';
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) fail("a dimension is too large");
      value = value * 10 + digit;
    }
    if (position_ == start) fail("a dimension is not a whole number");
    return value;
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t position_ = 0;
};

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

template <typename Element>
std::vector<double> widened(std::string_view data, std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    Element element;
    std::memcpy(&element, data.data() + i * sizeof(Element), sizeof(Element));
    values[i] = element;
  }
  return values;
}

// Fortran order keeps the first index fastest; walk the row-major indices with an odometer.
std::vector<double> rowMajor(const std::vector<double>& columnMajor, const std::vector<std::int64_t>& shape) {
  const std::size_t rank = shape.size();
  std::vector<std::size_t> strides(rank, 1), index(rank, 0);
  for (std::size_t k = 1; k < rank; ++k) strides[k] = strides[k - 1] * static_cast<std::size_t>(shape[k - 1]);
  std::vector<double> values(columnMajor.size());
  std::size_t offset = 0;
  for (double& value : values) {
    value = columnMajor[offset];
    for (std::size_t k = rank; k-- > 0;) {
      offset += strides[k];
      if (static_cast<std::int64_t>(++index[k]) < shape[k]) break;
      offset -= strides[k] * index[k];
      index[k] = 0;
    }
  }
  return values;
}

}  // namespace

NumPyArray NumPyArray::parse(std::string_view bytes, const std::string& file) {
  const auto fail = [&](NumPyFileError code, const std::string& problem) {
    return NumPyFileException(code, file, problem);
  };
  if (bytes.substr(0, kMagic.size()) != kMagic || bytes.size() < kMagic.size() + 4)
    throw fail(NumPyFileError::malformedArray, "no NumPy array signature");
  const int major = static_cast<unsigned char>(bytes[6]);
  if (major < 1 || major > 3)
    throw fail(NumPyFileError::unsupportedArray, "format version " + std::to_string(major));
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  if (bytes.size() < 8 + lengthBytes) throw fail(NumPyFileError::malformedArray, "the header is cut short");
  const std::size_t headerLength = littleEndian(bytes, 8, lengthBytes);
  const std::size_t dataStart = 8 + lengthBytes + headerLength;
  if (headerLength > bytes.size() - 8 - lengthBytes)
    throw fail(NumPyFileError::malformedArray, "the header is cut short");
  const Header header = HeaderParser(bytes.substr(8 + lengthBytes, headerLength), file).parse();

  std::size_t elementSize = 0;
  if (header.descr == "<f4") elementSize = 4;
  if (header.descr == "<f8") elementSize = 8;
  if (elementSize == 0)
    throw fail(NumPyFileError::unsupportedArray,
               "element type '" + header.descr + "' (expected '<f4' or '<f8')");

  // Checked against the bytes present before anything is allocated, so a
  // header that claims a huge shape costs nothing.
  const std::string_view data = bytes.substr(dataStart);
  const std::size_t capacity = data.size() / elementSize;
  // A dimension of 0 leaves no values, however large the others.
  const auto& shape = *header.shape;
  std::size_t count = std::find(shape.begin(), shape.end(), 0) == shape.end() ? 1 : 0;
  for (const std::int64_t dimension : shape) {
    if (count == 0) break;
    const auto size = static_cast<std::size_t>(dimension);
    if (count > capacity / size)
      throw fail(NumPyFileError::malformedArray, "the shape claims more values than the file holds");
    count *= size;
  }
  if (count * elementSize != data.size())
    throw fail(NumPyFileError::malformedArray, "the shape holds " + std::to_string(count) +
                                                   " values but the data has " + std::to_string(data.size()) +
                                                   " bytes");
  NumPyArray array;
  array.shape = *header.shape;
  array.values = elementSize == 4 ? widened<float>(data, count) : widened<double>(data, count);
  if (*header.fortranOrder && array.shape.size() > 1) array.values = rowMajor(array.values, array.shape);
  return array;
}

}  // namespace vocalframe::foundation
