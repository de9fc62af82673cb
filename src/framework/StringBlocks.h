// Blocks of the string manager taken several at a time, for the library's own readers
// that make many short texts in a row (not exported: the blocks are made and released
// inside the library, as every other block is).
#pragma once

#include "framework/CString.h"

namespace tovrel {
namespace framework {

// Up to `count` (1 or more) new blocks as AllocateStringData(capacity, unitSize) makes
// them, each of one owner with an empty text, put in `blocks`; returns how many (at
// least 1). Throws std::bad_alloc, having taken none, when memory runs out.
int TakeStringBlocks(int capacity, int unitSize, StringData** blocks, int count);

}  // namespace framework
}  // namespace tovrel
