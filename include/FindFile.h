// CFindFile: a walk of a whole folder tree that hands every file whose name ends in a
// suffix to a handler; CDealWithFileIsExist, the ready-made handler, keeps the paths of
// the files whose names also contain a text.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <vector>

class TOVREL_API CFindFile {
public:
    // Called once per matching file; the walk ignores the result.
    class TOVREL_API IDealWithFile {
    public:
        virtual ~IDealWithFile();
        virtual int DealWithFile(const wchar_t* path, const wchar_t* name) = 0;
    };

    // Records the full path of every file whose name contains `nameText` (with regard
    // to case; an empty text is in every name).
    class TOVREL_API CDealWithFileIsExist : public IDealWithFile {
    public:
        CDealWithFileIsExist();
        ~CDealWithFileIsExist() override;
        int DealWithFile(const wchar_t* path, const wchar_t* name) override;

        int found;                     // 1 once a path was recorded
        CString nameText;
        std::vector<CString> matches;  // in the order the walk met them
    };

    CFindFile();
    ~CFindFile();
    CFindFile& operator=(const CFindFile& other);

    // Walks `folder` for files whose names end in `suffix` (without regard to case) and
    // contain `nameText`. The caller owns the handler returned and deletes it. Entries
    // whose names begin with "." are neither recorded nor entered; a null or empty
    // suffix records nothing. Paths of 260 characters or more are passed over. An empty
    // folder is the current folder, and the paths recorded are relative to it.
    static CDealWithFileIsExist* IsExist(const wchar_t* folder, const wchar_t* suffix, const wchar_t* nameText);

private:
    // `suffix` lower case, or null for every file.
    static void FindInAll(const wchar_t* folder, const wchar_t* suffix, IDealWithFile* handler);
    static int IsRoot(const wchar_t* path);
};
