// The framework's file: one open file, closed when the object goes or Close is called.
// No operation throws: every failure, out-of-memory included, becomes a false result,
// with the system's error code kept for LastError().
#pragma once

#include "Handles.h"

#include <cstddef>
#include <string>

namespace tovrel {
namespace framework {

class File {
public:
    enum class OpenMode {
        Read,         // an existing file, for reading; others may read it meanwhile
        CreateWrite,  // created, or truncated when it exists, for writing; not shared
        CreateNew,    // a file that must not exist yet, for writing; not shared
        Append,       // opened, or created when missing; every write goes to the end of
                      // the file in one piece, whoever else appends; shared for reading
                      // and writing
    };

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // `attributes` are those a created file gets (FILE_ATTRIBUTE_NORMAL when 0); a file
    // that is truncated must be given its hidden and system attributes.
    bool Open(const wchar_t* path, OpenMode mode, DWORD attributes = 0);
    bool IsOpen() const { return static_cast<bool>(m_handle); }

    // Every byte from the current position to the end, in place of `bytes`.
    bool ReadAll(std::string& bytes);
    // All `size` bytes, or false.
    bool Write(const void* data, size_t size);
    // To the disk, past the system's cache.
    bool Flush();
    // Closes the file; false when the system reports an error closing it.
    bool Close();

    DWORD LastError() const { return m_error; }

private:
    bool WriteAll(const void* data, size_t size);
    bool Fail();

    FileHandle m_handle;
    OpenMode m_mode = OpenMode::Read;
    DWORD m_error = ERROR_SUCCESS;
};

}  // namespace framework
}  // namespace tovrel
