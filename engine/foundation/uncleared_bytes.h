#pragma once

// A byte buffer whose resize leaves the new bytes as they come, for
// buffers that are always written before they are read: the index page
// buffer (read whole from the file or cleared where a page is taken) and
// the journal's comparison and record images. Clearing them at every
// resize cost a commit a twentieth of its time.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct TUnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUnclearedAllocator<U>;
  };
  TUnclearedAllocator() = default;
  template <class U>
  TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <class U, class... Args>
  void construct(U* P, Args&&... Values) {
    ::new (static_cast<void*>(P)) U(std::forward<Args>(Values)...);
  }
};

using TUnclearedBytes = std::vector<uint8_t, TUnclearedAllocator<uint8_t>>;
