// Strided views of arrays owned elsewhere, and the library's scalar types.
//
// A view is the address of element 1, the element count and the distance in
// bytes from one element to the next, so a section of a larger array (a row
// of a column-major matrix, every other element, ...) can be handed to a
// routine without copying.  Indexing is 1-based, as in the routines' notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kelvaron {

// Logical values are 4-byte integers: 0 is false, 1 is true.
using logical = std::int32_t;

template <class T>
struct ArrayView {
  T* first = nullptr;           // element 1 (may be null when n == 0)
  std::int32_t n = 0;           // element count
  std::ptrdiff_t stride = sizeof(T);  // bytes from element i to element i + 1

  // Element i, 1 <= i <= n.
  T& operator()(std::int32_t i) const {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
    auto* base = reinterpret_cast<Byte*>(first);
    return *reinterpret_cast<T*>(base + static_cast<std::ptrdiff_t>(i - 1) * stride);
  }
  std::int32_t size() const { return n; }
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

}  // namespace kelvaron
