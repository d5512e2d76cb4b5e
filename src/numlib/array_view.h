// Strided views of arrays owned elsewhere and the owning matrix record.
//
// A view is the address of element 1, the element count and the distance in
// bytes from one element to the next, so a section of a larger array (a row
// of a column-major matrix, every other element, ...) can be handed to a
// routine without copying.  A matrix view holds the same per dimension: rows,
// columns, and the byte distances from (i, j) to (i + 1, j) and to (i, j + 1);
// unless given, the layout is column-major and contiguous.  Indexing is
// 1-based, as in the routines' notes.  A view of T converts to a view of
// const T.
//
// Routines that return a matrix return a Matrix: rows, columns and a
// contiguous column-major std::vector that the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/logical.h"

namespace kelvaron {

namespace view_detail {
template <class T>
T& at_offset(T* first, std::ptrdiff_t bytes) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
  return *reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + bytes);
}
}  // namespace view_detail

template <class T>
struct ArrayView {
  T* first = nullptr;           // element 1 (may be null when n == 0)
  std::int32_t n = 0;           // element count
  std::ptrdiff_t stride = sizeof(T);  // bytes from element i to element i + 1

  // Element i, 1 <= i <= n.
  T& operator()(std::int32_t i) const {
    return view_detail::at_offset(first, static_cast<std::ptrdiff_t>(i - 1) * stride);
  }
  std::int32_t size() const { return n; }

  template <class U = T>
    requires(!std::is_const_v<U>)
  operator ArrayView<const U>() const {
    return {first, n, stride};
  }
};

template <class T>
struct MatrixView {
  T* first = nullptr;          // element (1, 1) (may be null when empty)
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::ptrdiff_t row_stride = sizeof(T);  // bytes from (i, j) to (i + 1, j)
  std::ptrdiff_t col_stride = static_cast<std::ptrdiff_t>(rows) * row_stride;  // to (i, j + 1)

  // Element (i, j), 1 <= i <= rows, 1 <= j <= cols.
  T& operator()(std::int32_t i, std::int32_t j) const {
    return view_detail::at_offset(first, static_cast<std::ptrdiff_t>(i - 1) * row_stride +
                                             static_cast<std::ptrdiff_t>(j - 1) * col_stride);
  }

  template <class U = T>
    requires(!std::is_const_v<U>)
  operator MatrixView<const U>() const {
    return {first, rows, cols, row_stride, col_stride};
  }
};

// An owned rows x cols matrix, stored column by column.
template <class T>
struct Matrix {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<T> data;  // rows * cols elements, (i, j) at (j - 1) * rows + (i - 1)

  Matrix() = default;
  Matrix(std::int32_t r, std::int32_t c)
      : rows(r < 0 ? 0 : r),
        cols(c < 0 ? 0 : c),
        data(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {}

  T& operator()(std::int32_t i, std::int32_t j) { return data[index(i, j)]; }
  const T& operator()(std::int32_t i, std::int32_t j) const { return data[index(i, j)]; }

 private:
  std::size_t index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(i - 1);
  }
};

// A contiguous view of a whole vector.
template <class T>
ArrayView<T> view(std::vector<T>& v) {
  return {v.data(), static_cast<std::int32_t>(v.size()), static_cast<std::ptrdiff_t>(sizeof(T))};
}
template <class T>
ArrayView<const T> view(const std::vector<T>& v) {
  return {v.data(), static_cast<std::int32_t>(v.size()), static_cast<std::ptrdiff_t>(sizeof(T))};
}

// A strided view: every `step`-th element of v, starting at element `from`
// (1-based), `count` elements in all.
template <class T>
ArrayView<T> strided(std::vector<T>& v, std::int32_t from, std::int32_t count, std::int32_t step) {
  return {v.data() + (from - 1), count, static_cast<std::ptrdiff_t>(step) * static_cast<std::ptrdiff_t>(sizeof(T))};
}

template <class T>
MatrixView<T> view(Matrix<T>& m) {
  return {m.data.data(), m.rows, m.cols};
}
template <class T>
MatrixView<const T> view(const Matrix<T>& m) {
  return {m.data.data(), m.rows, m.cols};
}

}  // namespace kelvaron
