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

    // The file's size in bytes.
    bool Size(long long& size);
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

// Writes a whole file so that it is never left half written, as both the settings file and
// the XML document save their files. Replacing: the bytes go to a new file beside the
// target, which takes the target's place in one step when they are all on the disk, and
// keeps the old file's hidden, system, archive and not-indexed attributes; until then the
// old file stays as it was. Only where no file can be created beside it, or the target has
// other names (hard links, or it is a link) that must see the new content too, is the
// target written in place. Appending: the bytes go to the end of the target, created when
// missing.
// A target that is read-only, a folder, or (when replacing) held open by another program
// is refused at Open with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION and left untouched,
// as the system's own exclusive open refuses it (which a rename alone, or an open by a
// privileged user under Wine, would not).
// No operation throws; every failure keeps the system's error code for LastError().
class FileWriter {
public:
    enum class Step { None, Open, Write, Finish };

    FileWriter() = default;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    // A replacement not finished leaves the target as it was and removes what it wrote.
    ~FileWriter();

    bool OpenReplacing(const wchar_t* path);
    bool OpenAppending(const wchar_t* path);
    // Appending: the size the target had when opened (0 when replacing).
    long long InitialSize() const { return m_initialSize; }
    bool Write(const void* data, size_t size);
    // Replacing: the bytes to the disk, the file closed and put in the target's place.
    // Appending: the file closed.
    bool Finish();

    // The step that failed, and the system's error code for it.
    Step FailedStep() const { return m_failed; }
    DWORD LastError() const { return m_error; }

private:
    bool Restart(const wchar_t* path);
    bool Fail(Step step, DWORD error);
    bool CreateBeside(DWORD attributes);
    void DiscardTemporary();

    File m_file;
    std::wstring m_target;
    std::wstring m_temporary;  // the new file beside the target, while it is not in place
    long long m_initialSize = 0;
    Step m_failed = Step::None;
    DWORD m_error = ERROR_SUCCESS;
};

// The whole content of the file at `path`, replaced as FileWriter does; false with the
// system's error code in `error` (may be null) when it was not.
bool ReplaceFileContent(const wchar_t* path, const void* data, size_t size, DWORD* error = nullptr);

}  // namespace framework
}  // namespace tovrel
