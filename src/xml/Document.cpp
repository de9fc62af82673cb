// The document object: construction, copying, the record table's storage and the
// document text as a whole.
#include "MarkupInternal.h"
#include "ScanBlocks.h"
#include "framework/AsciiBlocks.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

using namespace tovrel::xml;

namespace {

// The length of a new document, which may be long: a block at a time where the processor can.
int TextLength(const wchar_t* text)
{
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    return static_cast<int>(blocks ? UnitsBeforeEnd(text) : std::wcslen(text));
}

// Blocks of up to this many records live on the heap, where small documents come and go;
// larger ones in reserved address space.
const int kHeapBlockRecords = 8192;

}  // namespace

namespace tovrel {
namespace xml {

// The deleter notes at construction how the memory will be obtained: blocks of more than
// kHeapBlockRecords come from VirtualAlloc, the others from new[], and room_ is set here only for
// the first kind.
RecordBlock::RecordBlock(int count) : records_(nullptr, Release{count > kHeapBlockRecords})
{
    const size_t bytes = sizeof(ElementRecord) * static_cast<size_t>(count);
    if (!records_.get_deleter().reserved) {
        records_.reset(new ElementRecord[static_cast<size_t>(count)]);
        return;
    }
    // Address space for four times the request, capped at BlockSize, lets Grow extend the block
    // without moving a record. A request for 10000 records reserves 40000, if BlockSize is that
    // large, and commits only 10000.
    room_ = count < BlockSize / 4 ? count * 4 : BlockSize;
    void* reserved =
        VirtualAlloc(nullptr, sizeof(ElementRecord) * static_cast<size_t>(room_), MEM_RESERVE, PAGE_NOACCESS);
    if (!reserved) throw std::bad_alloc();
    // Ownership passes to records_ before the commit, so the reservation is released if the commit
    // throws.
    records_.reset(static_cast<ElementRecord*>(reserved));
    if (!VirtualAlloc(reserved, bytes, MEM_COMMIT, PAGE_READWRITE)) throw std::bad_alloc();
}

bool RecordBlock::Grow(int count)
{
    if (count > room_) return false;
    // Committing pages that are committed already leaves them and their records as they are.
    if (!VirtualAlloc(records_.get(), sizeof(ElementRecord) * static_cast<size_t>(count), MEM_COMMIT, PAGE_READWRITE))
        throw std::bad_alloc();
    return true;
}

void RecordBlock::Release::operator()(ElementRecord* records) const
{
    // With MEM_RELEASE the size has to be 0, and the whole reservation goes at once.
    if (reserved) VirtualFree(records, 0, MEM_RELEASE);
    else delete[] records;
}

}  // namespace xml
}  // namespace tovrel

// Indexes stay valid across a call, but references to records in the last block may not, since
// that block can be replaced. capacity is raised only after the allocation it stands for has
// succeeded.
void CMarkup::ElementRecordTable::Reserve(int count)
{
    if (count <= capacity) return;
    // A last block that is not full grows in place where it can; otherwise it is
    // replaced by a larger one.
    const int inLast = capacity & (BlockSize - 1);
    // Suppose BlockSize were 1024: going from capacity 1500 to count 1800, inLast is 476, base is
    // 1024 and the last block must hold 776 records.
    if (inLast) {
        const int base = capacity - inLast;
        const int size = std::min(BlockSize, count - base);
        if (!blocks.back().Grow(size)) {
            tovrel::xml::RecordBlock block(size);
            std::memcpy(block.get(), blocks.back().get(), sizeof(ElementRecord) * static_cast<size_t>(inLast));
            blocks.back() = std::move(block);
        }
        capacity = base + size;
    }
    while (capacity < count) {
        const int size = std::min(BlockSize, count - capacity);
        blocks.emplace_back(size);
        capacity += size;
    }
}

CMarkup::CMarkup()
{
    x_InitMarkup();
    x_ParseDoc();
}

CMarkup::CMarkup(MCD_CSTR text)
{
    x_InitMarkup();
    SetDoc(text.text);
}

CMarkup::CMarkup(int flags)
{
    x_InitMarkup();
    x_ParseDoc();
    // Set last, because x_InitMarkup zeroes docFlags.
    docFlags = flags;
}

CMarkup::CMarkup(const CMarkup& other)
{
    // The assignment deletes the table and the saved positions it finds here, so this object needs
    // its own first. If the source is in read or write mode, the copy stays an empty document.
    x_InitMarkup();
    x_ParseDoc();
    *this = other;
}

CMarkup::~CMarkup()
{
    x_DiscardSavedPositions();
    delete[] savedPositions;
    delete records;
}

// Overwrites the owning pointers without freeing them, so it fits construction only. The list of
// saved positions starts as a lone null, which ends it.
void CMarkup::x_InitMarkup()
{
    parentIndex = mainIndex = childIndex = 0;
    nextFreeIndex = releasedHead = 0;
    nodeType = nodeOffset = nodeLength = 0;
    streamReserved = nullptr;
    savedPositions = new SavedPositionMap*[1]();
    records = new ElementRecordTable();
    docFlags = 0;
}

void CMarkup::operator=(const CMarkup& other)
{
    // Assigning to itself would discard the saved positions before they are copied.
    if (this == &other) return;
    if (x_InMode(DocReadMode | DocWriteMode) || other.x_InMode(DocReadMode | DocWriteMode)) return;
    parentIndex = other.parentIndex;
    mainIndex = other.mainIndex;
    childIndex = other.childIndex;
    nextFreeIndex = other.nextFreeIndex;
    releasedHead = other.releasedHead;
    nodeType = other.nodeType;
    nodeOffset = other.nodeOffset;
    nodeLength = other.nodeLength;
    documentText = other.documentText;
    resultText = other.resultText;
    docFlags = other.docFlags;

    std::unique_ptr<ElementRecordTable> table(new ElementRecordTable());
    table->Reserve(std::max(nextFreeIndex, 8));
    const ElementRecordTable& source = *other.records;
    // Records are contiguous only inside a block, hence one copy per block. Released records below
    // nextFreeIndex go along, which keeps the copied indexes and the releasedHead chain true.
    for (int base = 0; base < nextFreeIndex; base += ElementRecordTable::BlockSize) {
        const int count = std::min(ElementRecordTable::BlockSize, nextFreeIndex - base);
        std::memcpy(&(*table)[base], &source[base], sizeof(ElementRecord) * static_cast<size_t>(count));
    }
    delete records;
    records = table.release();

    // Saved positions: each map with its bucket count, each bucket as exactly its used entries.
    x_DiscardSavedPositions();
    int maps = 0;
    while (other.savedPositions[maps]) ++maps;
    // One slot more than there are maps, zeroed, so the list ends in null at each stage of the
    // filling.
    std::unique_ptr<SavedPositionMap*[]> list(new SavedPositionMap*[static_cast<size_t>(maps) + 1]());
    delete[] savedPositions;
    savedPositions = list.release();
    for (int m = 0; m < maps; ++m) {
        const SavedPositionMap& from = *other.savedPositions[m];
        std::unique_ptr<SavedPositionMap> map(new SavedPositionMap(from.bucketCount));
        for (int b = 0; b < from.bucketCount; ++b) {
            const SavedPositionEntry* slots = from.buckets[b].get();
            if (!slots) continue;
            // A run of used entries ends at an unused slot or at the one marked 0x8. With four
            // slots in use and 0x8 on the fourth, the loop stops at 3 and the check after it makes
            // 4.
            int used = 0;
            while ((slots[used].flags & 0x4) && !(slots[used].flags & 0x8)) ++used;
            if (slots[used].flags & 0x4) ++used;  // the last slot is in use too
            if (!used) continue;
            std::unique_ptr<SavedPositionEntry[]> copy(new SavedPositionEntry[static_cast<size_t>(used)]);
            for (int i = 0; i < used; ++i) {
                copy[i] = slots[i];
                copy[i].flags &= ~0x8;
            }
            copy[used - 1].flags |= 0x8;
            map->buckets[b] = std::move(copy);
        }
        savedPositions[m] = map.release();
    }
}

void CMarkup::x_DiscardSavedPositions()
{
    for (int m = 0; savedPositions[m]; ++m) {
        delete savedPositions[m];
        savedPositions[m] = nullptr;
    }
}

bool CMarkup::SetDoc(const wchar_t* text)
{
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    if (text) {
        documentText.SetString(text, TextLength(text));
    } else {
        documentText.Empty();
        records->Free();
    }
    resultText.Empty();
    return x_ParseDoc();
}

bool CMarkup::SetDoc(const CString& text)
{
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    documentText = text;
    resultText.Empty();
    return x_ParseDoc();
}

// Outside the read and write modes the document needs exactly one top-level element: none gives
// false, and so do two.
bool CMarkup::IsWellFormed()
{
    if (x_InMode(DocWriteMode)) return true;
    if (nextFreeIndex == 0 || records->Capacity() == 0) return x_InMode(DocReadMode);
    const ElementRecord& document = (*records)[0];
    if (document.Has(RecIllFormed)) return false;
    if (x_InMode(DocReadMode)) return true;
    return document.firstChild != 0 && (*records)[document.firstChild].next == 0;
}

int CMarkup::x_GetParent(int index) { return (*records)[index].parent; }

void CMarkup::x_SetPos(int parent, int main, int child)
{
    parentIndex = parent;
    mainIndex = main;
    childIndex = child;
    nodeOffset = nodeLength = 0;
    nodeType = main ? NodeElement : 0;
}

// May replace the last block of the table, so callers take record references after this call, not
// before it.
int CMarkup::x_GetFreePos()
{
    if (nextFreeIndex >= records->Capacity()) x_AllocElemPos();
    return nextFreeIndex++;
}

bool CMarkup::x_AllocElemPos(int count)
{
    // Growing by half keeps repeated additions from reallocating for each record: 100 used records
    // ask for 150, while 0 or 1 asks for just one more.
    if (count <= 0) count = std::max(nextFreeIndex + nextFreeIndex / 2, nextFreeIndex + 1);
    records->Reserve(count);
    return true;
}
