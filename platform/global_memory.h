// Global memory blocks (GlobalAlloc and friends): the memory in which the shell hands data
// from one module to another, such as the file list of a drop or of a file manager's
// selection.
//
// A block is heap memory with a small header in front of its data; the handle is the address
// of the data. Movable blocks are accepted and kept fixed, so GlobalLock answers the handle
// itself, as it does for fixed memory on Windows. Because a block describes itself, a handle
// made by one module can be read and freed by another that carries its own copy of this layer
// (a shared library loaded by a program): drop handles (platform/shell_ui.h) are such blocks.
//
// A freed block is marked dead and its memory is kept until 64 more blocks of the same module
// have been freed, so that a call on a handle freed shortly before answers failure instead of
// reading memory that is gone. A handle freed long before, or one never allocated, is as
// undefined as on Windows. Thread-safe.
#pragma once

#include "platform/wintypes.h"

namespace win {

using HGLOBAL = void*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

constexpr DWORD ERROR_NOT_LOCKED = 158;

// A block of `bytes` bytes (zero-filled with GMEM_ZEROINIT); null with ERROR_NOT_ENOUGH_MEMORY.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's data (the handle itself), counting one lock; null with ERROR_INVALID_HANDLE for
// a null or freed block.
LPVOID GlobalLock(HGLOBAL block);
// Takes one lock back: TRUE while locks remain; FALSE with ERROR_SUCCESS once none does, with
// ERROR_NOT_LOCKED when there was none, with ERROR_INVALID_HANDLE for a null or freed block.
BOOL GlobalUnlock(HGLOBAL block);
// The size asked for at allocation; 0 for a null or freed block.
SIZE_T GlobalSize(HGLOBAL block);
// Frees the block (locked or not) and answers null; a null handle answers null, a freed one
// answers itself with ERROR_INVALID_HANDLE.
HGLOBAL GlobalFree(HGLOBAL block);

namespace detail {

// Keeps a freed object's memory for a while (the last 64 retired by this copy of the layer)
// and then calls `release` on it; other self-describing objects (menus) use it too, so that a
// call on a handle freed shortly before still reads its dead mark.
void Retire(void* object, void (*release)(void* object));

}  // namespace detail

}  // namespace win
