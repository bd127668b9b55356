#include "platform/global_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace win {

namespace {

constexpr std::uint64_t kLive = 0x6B636F6C6269716BULL;  // marks a block in use
constexpr std::uint64_t kDead = 0x646165646269716BULL;  // marks a freed block
constexpr std::size_t kRetained = 64;                   // freed blocks kept before release

// Lies in front of the data; its size keeps the data aligned for any type.
struct alignas(std::max_align_t) Header {
  std::atomic<std::uint64_t> mark;
  std::atomic<std::uint32_t> locks;
  std::size_t size;
};

Header* HeaderOf(HGLOBAL block) {
  return reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
}

// The header of a live block, else null with ERROR_INVALID_HANDLE.
Header* Live(HGLOBAL block) {
  if (block && HeaderOf(block)->mark.load() == kLive) return HeaderOf(block);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void ReleaseBlock(void* object) {
  auto* header = static_cast<Header*>(object);
  header->~Header();
  std::free(header);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* memory = std::malloc(sizeof(Header) + bytes);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = new (memory) Header;
  header->locks.store(0);
  header->size = bytes;
  char* data = static_cast<char*>(memory) + sizeof(Header);
  if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes);
  header->mark.store(kLive);
  return data;
}

LPVOID GlobalLock(HGLOBAL block) {
  Header* header = Live(block);
  if (!header) return nullptr;
  header->locks.fetch_add(1);
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  Header* header = Live(block);
  if (!header) return FALSE;
  std::uint32_t locks = header->locks.load();
  while (locks > 0 && !header->locks.compare_exchange_weak(locks, locks - 1)) {
  }
  if (locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (locks > 1) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) {
  Header* header = Live(block);
  return header ? header->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  Header* header = HeaderOf(block);
  std::uint64_t expected = kLive;
  if (!header->mark.compare_exchange_strong(expected, kDead)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  detail::Retire(header, ReleaseBlock);
  return nullptr;
}

namespace detail {

namespace {

struct Retired {
  std::mutex mutex;
  std::deque<std::pair<void*, void (*)(void*)>> objects;  // oldest first
};

Retired& RetiredObjects() {
  static Retired* retired = new Retired;  // lives to the process end
  return *retired;
}

}  // namespace

void Retire(void* object, void (*release)(void* object)) {
  std::pair<void*, void (*)(void*)> oldest{nullptr, nullptr};
  {
    Retired& retired = RetiredObjects();
    std::lock_guard<std::mutex> lock(retired.mutex);
    retired.objects.emplace_back(object, release);
    if (retired.objects.size() > kRetained) {
      oldest = retired.objects.front();
      retired.objects.pop_front();
    }
  }
  if (oldest.first) oldest.second(oldest.first);
}

}  // namespace detail

}  // namespace win
