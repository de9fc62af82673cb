// The recursive file search: a depth-first walk over one path buffer, every file whose
// lower-cased name ends in the suffix handed to the handler.
#include "FindFile.h"

#include "framework/Handles.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

using tovrel::framework::FindHandle;

namespace {

// Paths are held to the platform's classic limit: 259 characters and the terminator.
const size_t kMaxPathLength = MAX_PATH - 1;

// Equal to "%c:\" of the path's first character, compared exactly: a drive root, or the
// empty path, whose text of that form is empty too. Both take child names without a
// separator, so the empty path walks the current folder ("*.*") and reports paths
// relative to it.
bool IsRootText(const wchar_t* path)
{
    return path[0] == 0 || (path[1] == L':' && path[2] == L'\\' && path[3] == 0);
}

// The string class's lower case, ASCII without a call into the runtime (most names are
// ASCII, and a runtime call a character is a good share of the walk's own time).
wchar_t LowerCase(wchar_t c)
{
    if (c < 0x80) return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    return CString::Traits::Lower(c);
}

// Whether the lower-cased `name` ends in `suffix` at the suffix's first occurrence.
bool EndsInSuffixOnce(const wchar_t* name, const wchar_t* suffix, size_t suffixLength)
{
    wchar_t lower[MAX_PATH];
    size_t length = 0;
    for (; name[length] != 0 && length < MAX_PATH - 1; ++length) lower[length] = LowerCase(name[length]);
    lower[length] = 0;
    if (suffixLength > length) return false;
    const wchar_t* first = std::wcsstr(lower, suffix);
    return first && static_cast<size_t>(first - lower) == length - suffixLength;
}

class Walk {
public:
    Walk(const wchar_t* suffix, CFindFile::IDealWithFile* handler)
        : m_suffix(suffix), m_suffixLength(suffix ? std::wcslen(suffix) : 0), m_handler(handler)
    {
    }

    // Walks the folder held in `path`; `path` is as it was when this returns.
    void Folder(std::wstring& path)
    {
        const size_t folderLength = path.size();
        const bool root = IsRootText(path.c_str());
        if (!root) path += L'\\';
        const size_t childStart = path.size();
        path += L"*.*";
        WIN32_FIND_DATAW entry;
        FindHandle search;
        if (path.size() <= kMaxPathLength) search.reset(::FindFirstFileW(path.c_str(), &entry));
        if (search) {
            do {
                if (entry.cFileName[0] == L'.') continue;
                path.resize(childStart);
                path += entry.cFileName;
                if (path.size() > kMaxPathLength) continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Folder(path);
                else if (!m_suffix || EndsInSuffixOnce(entry.cFileName, m_suffix, m_suffixLength))
                    m_handler->DealWithFile(path.c_str(), entry.cFileName);
            } while (::FindNextFileW(search.get(), &entry));
        }
        path.resize(folderLength);
    }

private:
    const wchar_t* m_suffix;
    size_t m_suffixLength;
    CFindFile::IDealWithFile* m_handler;
};

}  // namespace

CFindFile::IDealWithFile::~IDealWithFile() = default;

CFindFile::CDealWithFileIsExist::CDealWithFileIsExist() : found(0) {}
CFindFile::CDealWithFileIsExist::~CDealWithFileIsExist() = default;

int CFindFile::CDealWithFileIsExist::DealWithFile(const wchar_t* path, const wchar_t* name)
{
    if (!std::wcsstr(name, nameText.GetString())) return 0;
    matches.emplace_back(path);
    found = 1;
    return 1;
}

CFindFile::CFindFile() = default;
CFindFile::~CFindFile() = default;
CFindFile& CFindFile::operator=(const CFindFile&) { return *this; }

CFindFile::CDealWithFileIsExist* CFindFile::IsExist(const wchar_t* folder, const wchar_t* suffix,
                                                    const wchar_t* nameText)
{
    std::unique_ptr<CDealWithFileIsExist> handler(new CDealWithFileIsExist);
    handler->nameText = nameText ? nameText : L"";
    CString lowerSuffix(suffix ? suffix : L"");
    lowerSuffix.MakeLower();
    FindInAll(folder, lowerSuffix, handler.get());
    return handler.release();
}

void CFindFile::FindInAll(const wchar_t* folder, const wchar_t* suffix, IDealWithFile* handler)
{
    if (!folder || !handler) return;
    std::wstring path(folder);
    if (path.size() > kMaxPathLength) return;
    Walk(suffix, handler).Folder(path);
}

int CFindFile::IsRoot(const wchar_t* path) { return path && IsRootText(path) ? 1 : 0; }
