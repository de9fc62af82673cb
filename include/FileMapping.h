// CFileMapping: one named block of shared memory on the paging file. The writer creates
// the block under a name with the size of its first write and copies bytes to its
// start; a reader opens it by name and reads a UTF-16 text from its start. There is no
// header: the block holds the bytes exactly as written.
//
// The first operation that opens or creates a block binds the object to it for the
// rest of its life: later operations use that block whatever name they pass.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"
#include "framework/Mutex.h"

class TOVREL_API CFileMapping {
public:
    CFileMapping();
    // Unmaps the view; closes the block's handle if this object created the block.
    virtual ~CFileMapping();
    CFileMapping(const CFileMapping&) = delete;
    CFileMapping& operator=(const CFileMapping&) = delete;

    // Copies `count` bytes from `source` to the start of the block, created with `count`
    // bytes if no block of that name exists; no more than the block holds is copied.
    // 1 when copied; the view stays mapped.
    int WriteFileMapping(CString name, void* source, unsigned long count);
    // The start of a view of an existing block, mapped until FreeMapping; null if none.
    void* ReadFileMapping(CString name);
    void FreeMapping();
    // WriteFileMapping of the text's characters under the object's lock; `count` should
    // cover the terminating zero, (length + 1) * 2, and is held to the text's buffer.
    // The view is unmapped afterwards.
    int WriteData(CString name, const CString& text, unsigned long count);
    // The zero-terminated UTF-16 text at the start of an existing block, under the
    // object's lock. 1 if the text is not empty.
    int ReadData(CString name, CString& text);

private:
    // Opens the block of that name, or creates it with `createSize` bytes when that is
    // not 0, unless the object is bound already.
    bool Bind(const CString& name, unsigned long createSize);
    // Maps a view of the whole block in place of the current one.
    void* MapView();
    int CopyIntoBlock(const CString& name, const void* source, unsigned long count, SIZE_T sourceSize);

    HANDLE mappingHandle;
    void* view;
    CMutex mutex;
    BOOL ownsMapping;
};
