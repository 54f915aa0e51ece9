// Carving typed scratch arrays out of the caller's workspace, so that table building and
// decoding never allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

struct WorkspaceCursor {
  std::uint8_t* next;
  std::size_t left;
};

inline WorkspaceCursor makeWorkspaceCursor(void* workspace, std::size_t workspaceSize) {
  return {static_cast<std::uint8_t*>(workspace), workspaceSize};
}

// The next `count` entries of T, suitably aligned; nullptr when the workspace is short.
template <typename T>
T* takeFromWorkspace(WorkspaceCursor& cursor, std::size_t count) {
  const auto address = reinterpret_cast<std::uintptr_t>(cursor.next);
  const std::size_t padding = (alignof(T) - address % alignof(T)) % alignof(T);
  const std::size_t bytes = count * sizeof(T);
  if (cursor.next == nullptr || padding > cursor.left || bytes > cursor.left - padding) return nullptr;
  T* taken = reinterpret_cast<T*>(cursor.next + padding);
  cursor.next += padding + bytes;
  cursor.left -= padding + bytes;
  return taken;
}

}  // namespace drux
