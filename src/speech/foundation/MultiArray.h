#pragma once
// A multi-dimensional array of model inputs and outputs: a data type, a shape and
// per-dimension strides (in elements) over a block of memory. Arrays made by the
// allocation helpers own their block; views share the block of the array they
// look into. The type has no lock: one writer at a time, any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vocalframe::foundation {

enum class MultiArrayDataType { float16, float32, float64, int32, int64, boolean };

// Bytes per element: a truth value 1, 16-bit float 2, 64-bit types 8, every other type 4.
std::size_t elementSize(MultiArrayDataType dataType);

class MultiArray {
 public:
  // `block` keeps the memory alive; `data` points into it and `extentBytes` is
  // how many bytes from `data` belong to the block.
  MultiArray(std::shared_ptr<std::byte> block, std::byte* data, std::size_t extentBytes,
             MultiArrayDataType dataType, std::vector<int64_t> shape, std::vector<int64_t> strides);

  MultiArrayDataType dataType() const { return dataType_; }
  const std::vector<int64_t>& shape() const { return shape_; }
  const std::vector<int64_t>& strides() const { return strides_; }
  // The number of elements: the product of the shape.
  int64_t count() const;
  std::byte* dataPointer() const { return data_; }
  const std::shared_ptr<std::byte>& block() const { return block_; }
  std::size_t extentBytes() const { return extentBytes_; }
  template <typename T>
  T* data() const {
    return reinterpret_cast<T*>(data_);
  }

  // The bytes spanned by the elements under the strides (the padded extent).
  std::size_t spanBytes() const;
  // True when the strides are those of a packed row-major layout.
  bool isDense() const;
  // Memory offset in elements of the element with row-major index `index`.
  int64_t offsetOfElement(int64_t index) const;
  bool sharesMemoryWith(const MultiArray& other) const;

 private:
  std::shared_ptr<std::byte> block_;
  std::byte* data_;
  std::size_t extentBytes_;
  MultiArrayDataType dataType_;
  std::vector<int64_t> shape_;
  std::vector<int64_t> strides_;
};

// Row-major packed strides of a shape.
std::vector<int64_t> denseStrides(const std::vector<int64_t>& shape);

// A new zero-filled array with packed rows, owning its block (of at least one element,
// so an empty shape has an address too).
MultiArray zeroedDenseArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType);

// Elements in one innermost row (1 for a scalar).
inline int64_t rowLength(const std::vector<int64_t>& shape) { return shape.empty() ? 1 : shape.back(); }

// Calls `row(sourceOffset, destinationOffset)` once per innermost row of `shape`,
// with each array's element offset of that row's first element.
template <typename RowFunction>
void forEachRow(const std::vector<int64_t>& shape, const std::vector<int64_t>& sourceStrides,
                const std::vector<int64_t>& destinationStrides, RowFunction&& row) {
  int64_t rows = 1;
  for (int64_t d : shape) {
    if (d <= 0) return;
    rows *= d;
  }
  if (!shape.empty()) rows /= shape.back();
  for (int64_t r = 0; r < rows; ++r) {
    int64_t source = 0;
    int64_t destination = 0;
    int64_t rest = r;
    for (std::size_t k = shape.empty() ? 0 : shape.size() - 1; k-- > 0;) {
      const int64_t i = rest % shape[k];
      rest /= shape[k];
      source += i * sourceStrides[k];
      destination += i * destinationStrides[k];
    }
    row(source, destination);
  }
}

}  // namespace vocalframe::foundation
