// Shortcuts created on the desktop folder and in temporary folders, read back through
// CLnkFileMan, the free functions and the shell-link object directly, then removed.
#include "LnkFileMan.h"
#include "ShortcutFunctions.h"
#include "ShortcutTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

// Turns a CString into std::wstring so that the checks compare text by content with std::wstring
// values and literals.
std::wstring Str(const CString& text) { return text.Str(); }

// A path of exactly `length` characters: nested folders made under `base` and a file
// name ending in ".lnk".
std::wstring PathOfLength(const testing_support::TempFolder& base, size_t length)
{
    // The loop adds folders of 101 characters until the rest fits in one file name. With a base of
    // 50 characters and a length of 259, one folder gives 151; 151 + 111 is no longer below 259,
    // so the name gets 259 - 152 - 4 = 103 characters. The base must be at least 5 characters
    // shorter than the length, or the unsigned subtraction wraps.
    std::wstring path = base.Path();
    while (path.size() + 1 + 100 + 10 < length) {
        path += L"\\" + std::wstring(100, L'd');
        CreateDirectoryW(path.c_str(), nullptr);
    }
    path += L"\\";
    const size_t nameLength = length - path.size() - 4;
    return path + std::wstring(nameLength, L'n') + L".lnk";
}

// The shell-link object's interface references that a CLnkFileMan holds: its two
// members, in order, are the file interface and the link object.
struct LnkMembers {
    // Borrowed pointers: MembersOf adds no reference, so they may be used only while some
    // CLnkFileMan, or a reference taken by the test, keeps the object alive.
    IPersistFile* file;
    IShellLinkW* link;
};
LnkMembers MembersOf(const CLnkFileMan& reader)
{
    LnkMembers members;
    // Copies the raw bytes, because the members cannot be reached from here. This depends on the
    // object being exactly two pointers, which the static_assert in
    // HoldsTwoInterfacePointersAndKeepsReadingAfterFailures checks; adding a field or a virtual
    // method to CLnkFileMan breaks it.
    std::memcpy(&members, &reader, sizeof members);
    return members;
}
ULONG References(IUnknown* object)
{
    // Release returns the count left after it, so a matching AddRef first makes the result the
    // count as it stood before the call. The object must still be alive.
    object->AddRef();
    return object->Release();
}

}  // namespace

TEST(DesktopShortcut, CreatedReadBackEveryWayAndFound)
{
    const std::wstring name = UniqueName(L"tovrel_app_");
    const std::wstring path = DesktopShortcut(name);
    // Declared before the shortcut is created, so that the file also leaves the desktop when an
    // ASSERT ends the test early.
    const RemovedAtEnd removed(path);
    const std::wstring target = ProgramPath();
    // No file is made at this path: the link stores the icon location as text, and the space in it
    // must survive.
    const std::wstring icon = TempFolder() + L"tovrel icon.ico";

    ASSERT_EQ(CreateDesktopShortcut(name.c_str(), target.c_str(), L"-tool42|x \"quoted arg\"", icon.c_str()), 1);
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(Str(GetShortcutPath(name.c_str())), path);

    // Reading through the shell-link object first checks the writer without the code under test;
    // otherwise a writer and a reader with the same mistake could agree with each other.
    const LinkContents direct = ReadLinkDirectly(path);
    ASSERT_TRUE(direct.loaded);
    EXPECT_EQ(direct.target, target);
    EXPECT_EQ(direct.arguments, L"-tool42|x \"quoted arg\"");
    EXPECT_EQ(direct.icon, icon);
    // LinkContents starts with an index of -1, so 0 here shows that the icon location was really
    // read.
    EXPECT_EQ(direct.iconIndex, 0);

    EXPECT_EQ(Str(GetShortcutExeFilePath(path.c_str())), target);
    EXPECT_EQ(Str(GetShortcutArguments(path.c_str())), direct.arguments);

    CLnkFileMan reader;
    CString arguments, iconPath;
    EXPECT_EQ(reader.GetCmdParas(path.c_str(), arguments), 1);
    EXPECT_EQ(Str(arguments), direct.arguments);
    EXPECT_EQ(reader.GetIcon(path.c_str(), iconPath), 1);
    EXPECT_EQ(Str(iconPath), icon);
}

TEST(DesktopShortcut, MissingAndEmptyNames)
{
    EXPECT_TRUE(GetShortcutPath(UniqueName(L"tovrel_missing_").c_str()).IsEmpty());
    EXPECT_TRUE(GetShortcutPath(L"").IsEmpty());
    // An empty name would give a file called just ".lnk" on the desktop; the call must report 0,
    // and the next check makes sure that no such file appeared.
    EXPECT_EQ(CreateDesktopShortcut(L"", ProgramPath().c_str(), L"", L""), 0);
    EXPECT_FALSE(FileExists(DesktopFolder() + L"\\.lnk"));
    EXPECT_EQ(CheckIsHaveSameShortcut(UniqueName(L"tovrel_missing_").c_str()), 0);
    EXPECT_EQ(CheckIsHaveSameShortcut(L""), 0);
}

TEST(DesktopShortcut, SameShortcutOnlyForTheExactProgramPath)
{
    const std::wstring program = ProgramPath();
    // Differs from the program path in the case of one letter: a path ending in "app.exe" becomes
    // "app.exE". Windows would open the same file through both, yet CheckIsHaveSameShortcut is
    // expected to tell them apart.
    std::wstring otherCase = program;
    // Testing i before decrementing it lets the unsigned index run from size - 1 down to 0 without
    // wrapping.
    for (size_t i = otherCase.size(); i-- > 0;) {  // the file name's last letter, in the other case
        if (iswlower(otherCase[i])) { otherCase[i] = towupper(otherCase[i]); break; }
        if (iswupper(otherCase[i])) { otherCase[i] = towlower(otherCase[i]); break; }
    }
    const std::wstring other = TempFolder() + L"tovrel_other.exe";
    struct Case {
        std::wstring target;
        int expected;
    };
    const Case cases[] = {{program, 1}, {otherCase, 0}, {other, 0}};
    for (const Case& c : cases) {
        const std::wstring name = UniqueName(L"tovrel_same_");
        // Lives for one pass of the loop, so each case's shortcut is deleted before the next is
        // made, also when the pass ends in continue.
        const RemovedAtEnd removed(DesktopShortcut(name));
        ASSERT_EQ(CreateDesktopShortcut(name.c_str(), c.target.c_str(), L"", L""), 1);
        if (ReadLinkDirectly(removed.Path()).target != c.target) {
            // The shell stored the target in another form: the case cannot be told apart.
            ADD_FAILURE() << "the shell-link object changed the target " << testing::PrintToString(c.target);
            continue;
        }
        EXPECT_EQ(CheckIsHaveSameShortcut(name.c_str()), c.expected) << testing::PrintToString(c.target);
    }
}

TEST(CreateLink, EmptyIconPathLeavesTheIconUnset)
{
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_noicon_") + L".lnk");
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"", L""), 1);
    const LinkContents direct = ReadLinkDirectly(link.Path());
    // Must come before the checks below: the fields of LinkContents start out empty, so a link
    // that failed to load would pass them.
    ASSERT_TRUE(direct.loaded);
    EXPECT_EQ(direct.icon, L"");
    EXPECT_EQ(direct.arguments, L"");
    EXPECT_TRUE(GetShortcutArguments(link.Path().c_str()).IsEmpty());
}

TEST(CreateLink, ReplacesAnExistingFileAndKeepsChineseText)
{
    // A \x escape takes in all hexadecimal digits that follow it, so the character after the last
    // one has to be something else, such as the underscore here.
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_\x4E2D\x6587_") + L".lnk");
    const std::wstring target = TempFolder() + L"\x5DE5\x5177\\tool.exe";
    // The first link has a different target and different arguments, so anything left over from it
    // would show in the two checks after the second call. Neither target is created by the test.
    ASSERT_EQ(CreateLink(L"C:\\first.exe", link.Path().c_str(), L"first", L""), 1);
    ASSERT_EQ(CreateLink(target.c_str(), link.Path().c_str(), L"-\x53C2\x6570", L""), 1);
    EXPECT_EQ(Str(GetShortcutExeFilePath(link.Path().c_str())), target);
    EXPECT_EQ(Str(GetShortcutArguments(link.Path().c_str())), L"-\x53C2\x6570");
}

TEST(CreateLink, FailsWhereTheFileCannotBeWritten)
{
    // The parent folder does not exist, and CreateLink is expected to fail rather than make it.
    const std::wstring missingFolder = TempFolder() + UniqueName(L"tovrel_nofolder_") + L"\\app.lnk";
    EXPECT_EQ(CreateLink(ProgramPath().c_str(), missingFolder.c_str(), L"", L""), 0);
    EXPECT_EQ(CreateLink(ProgramPath().c_str(), L"", L"", L""), 0);

    // A folder of that name is not replaced.
    const testing_support::TempFolder scratch(L"tovrel_folder_");
    // testing_support::TempFolder is a class that gives this test a folder of its own, while
    // TempFolder() is the free function returning the system's temporary folder.
    const std::wstring folder = scratch.Path(L"folder.lnk");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(CreateLink(ProgramPath().c_str(), folder.c_str(), L"", L""), 0);
    EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(ShortcutPaths, UnderTheShellLimitReadLikeShortOnesLongerAreRefused)
{
    const std::wstring source = TempFolder() + UniqueName(L"tovrel_src_") + L".lnk";
    const RemovedAtEnd sourceRemoved(source);
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), source.c_str(), L"-args", L""), 1);

    // 259 characters plus the terminating null fill MAX_PATH (260) exactly, so this is the longest
    // path accepted; 200 stands for the ordinary case.
    for (size_t length : {200u, 259u}) {
        const testing_support::TempFolder base(L"tovrel_long_");
        // Declared after base and therefore destroyed before it, so the link file is deleted while
        // its folders are still there.
        const RemovedAtEnd link(PathOfLength(base, length));
        // Checks the helper itself: a path one character off would move the test to the wrong side
        // of the limit.
        ASSERT_EQ(link.Path().size(), length);
        EXPECT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"-args", L""), 1) << length;
        EXPECT_EQ(Str(GetShortcutExeFilePath(link.Path().c_str())), ProgramPath()) << length;
        EXPECT_EQ(Str(GetShortcutArguments(link.Path().c_str())), L"-args") << length;
        CLnkFileMan reader;
        CString arguments;
        EXPECT_EQ(reader.GetCmdParas(link.Path().c_str(), arguments), 1) << length;
        EXPECT_EQ(Str(arguments), L"-args");
    }

    {
        // 260 characters: a shortcut that exists there (copied in) is still refused.
        const testing_support::TempFolder base(L"tovrel_long_");
        const RemovedAtEnd tooLong(PathOfLength(base, 260));
        // CreateLink refuses this path, so the file is copied from a valid shortcut. Since it
        // exists and is readable, the empty results below come from the length of the path and not
        // from a missing file.
        ASSERT_TRUE(CopyFileW(source.c_str(), tooLong.Path().c_str(), FALSE));
        EXPECT_EQ(CreateLink(ProgramPath().c_str(), tooLong.Path().c_str(), L"", L""), 0);
        EXPECT_TRUE(GetShortcutExeFilePath(tooLong.Path().c_str()).IsEmpty());
        EXPECT_TRUE(GetShortcutArguments(tooLong.Path().c_str()).IsEmpty());
        CLnkFileMan reader;
        CString text = L"untouched";
        EXPECT_EQ(reader.GetCmdParas(tooLong.Path().c_str(), text), 0);
        EXPECT_EQ(reader.GetIcon(tooLong.Path().c_str(), text), 0);
        DeleteFileW(tooLong.Path().c_str());
    }

    // Targets and icons the shell cannot take.
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_target_") + L".lnk");
    const std::wstring longPath = L"C:\\" + std::wstring(257, L't');  // 260 characters
    EXPECT_EQ(CreateLink(longPath.c_str(), link.Path().c_str(), L"", L""), 0);
    EXPECT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"", longPath.c_str()), 0);
    // Both calls above used this link path, so this shows that a refused target or icon leaves no
    // file behind.
    EXPECT_FALSE(FileExists(link.Path()));
}

TEST(ShortcutTexts, ReadIntoBuffersOf260Characters)
{
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_longargs_") + L".lnk");
    std::wstring arguments;
    // Ten pieces of 6 characters ("-arg0 ") and forty of 7 ("-arg10 ") make 60 + 280 = 340
    // characters, well over the readers' limit but within the 1100 that ReadLinkDirectly allows.
    for (int i = 0; i < 50; ++i) arguments += L"-arg" + std::to_wstring(i) + L" ";
    ASSERT_GT(arguments.size(), 300u);
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), arguments.c_str(), L""), 1);
    EXPECT_EQ(ReadLinkDirectly(link.Path()).arguments, arguments);  // stored whole
    // 259 characters and the null fill a buffer of 260. The cut is silent: GetCmdParas below still
    // returns 1, so a caller cannot tell from the result that text was lost.
    EXPECT_EQ(Str(GetShortcutArguments(link.Path().c_str())), arguments.substr(0, 259));
    CLnkFileMan reader;
    CString read;
    EXPECT_EQ(reader.GetCmdParas(link.Path().c_str(), read), 1);
    EXPECT_EQ(Str(read), arguments.substr(0, 259));
}

TEST(ShortcutReaders, FilesThatAreNoShortcuts)
{
    const RemovedAtEnd text(TempFolder() + UniqueName(L"tovrel_notlink_") + L".lnk");
    HANDLE file = CreateFileW(text.Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "not a shortcut\r\n", 16, &written, nullptr);
    // The file was opened with no sharing, so it must be closed before the readers can open it.
    CloseHandle(file);
    const std::wstring missing = TempFolder() + UniqueName(L"tovrel_nolink_") + L".lnk";

    CLnkFileMan reader;
    // A file with other content, a missing file, an empty path and a folder. One reader object
    // goes through all four, so a failed load must not upset the next call.
    for (const std::wstring& path : {text.Path(), missing, std::wstring(), TempFolder()}) {
        EXPECT_TRUE(GetShortcutExeFilePath(path.c_str()).IsEmpty()) << testing::PrintToString(path);
        EXPECT_TRUE(GetShortcutArguments(path.c_str()).IsEmpty());
        CString out = L"untouched";
        EXPECT_EQ(reader.GetCmdParas(path.c_str(), out), 0);
        EXPECT_EQ(reader.GetIcon(path.c_str(), out), 0);
    }
    CString out;
    EXPECT_EQ(reader.GetCmdParas(nullptr, out), 0);
    EXPECT_EQ(reader.GetIcon(nullptr, out), 0);
}

TEST(LnkFileMan, HoldsTwoInterfacePointersAndKeepsReadingAfterFailures)
{
    static_assert(sizeof(CLnkFileMan) == 2 * sizeof(void*), "two interface pointers");
    const CLnkFileMan reader;
    const LnkMembers members = MembersOf(reader);
    ASSERT_NE(members.file, nullptr);
    ASSERT_NE(members.link, nullptr);
    // The first member is the link object's file interface.
    IPersistFile* file = nullptr;
    // QueryInterface adds a reference of its own, given back below once the pointers have been
    // compared.
    ASSERT_TRUE(SUCCEEDED(members.link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    EXPECT_EQ(file, members.file);
    file->Release();

    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_reuse_") + L".lnk");
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"-again", L""), 1);
    CLnkFileMan user;
    CString arguments;
    // The failed load comes first on purpose: the same object must then read a valid shortcut.
    EXPECT_EQ(user.GetCmdParas(L"C:\\no such folder\\x.lnk", arguments), 0);
    EXPECT_EQ(user.GetCmdParas(link.Path().c_str(), arguments), 1);
    EXPECT_EQ(Str(arguments), L"-again");
}

TEST(LnkFileMan, CopiesAndAssignmentsCountTheirReferences)
{
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_copy_") + L".lnk");
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"-copied", L""), 1);

    CLnkFileMan original;
    const LnkMembers shared = MembersOf(original);
    // Taken while original is the sole owner, as the base for the comparisons below and after the
    // block.
    const ULONG fileRefs = References(shared.file), linkRefs = References(shared.link);
    {
        // What one copy adds (the two interfaces may share one count).
        CLnkFileMan copied(original);
        // Measured instead of assumed. If both interfaces share one count, original holds 2, a
        // copy raises it to 4 and perCopy is 2; with separate counts perCopy is 1.
        const ULONG perCopy = References(shared.link) - linkRefs;
        ASSERT_GT(perCopy, 0u);
        EXPECT_EQ(MembersOf(copied).file, shared.file);
        EXPECT_EQ(MembersOf(copied).link, shared.link);

        CLnkFileMan assigned;
        const LnkMembers replaced = MembersOf(assigned);
        ASSERT_NE(replaced.link, shared.link);
        replaced.link->AddRef();  // kept alive here to see that the assignment released it
        // Includes the reference added just above. With a shared count that is 2 + 1 = 3, and the
        // assignment must bring it down to 3 - 2 = 1, the test's own reference.
        const ULONG replacedRefs = References(replaced.link);
        assigned = original;
        EXPECT_EQ(References(replaced.link), replacedRefs - perCopy);
        // Gives back the test's reference; replaced.link must not be used after this.
        replaced.link->Release();
        EXPECT_EQ(MembersOf(assigned).link, shared.link);
        // Two further owners now, copied and assigned: with a shared count, 2 + 2 * 2 = 6.
        EXPECT_EQ(References(shared.link), linkRefs + 2 * perCopy);
        EXPECT_GT(References(shared.file), fileRefs);

        const CLnkFileMan& same = assigned;
        assigned = same;      // self-assignment changes nothing
        assigned = copied;    // already shared: nothing either
        EXPECT_EQ(References(shared.link), linkRefs + 2 * perCopy);
        CString arguments;
        EXPECT_EQ(copied.GetCmdParas(link.Path().c_str(), arguments), 1);
        EXPECT_EQ(Str(arguments), L"-copied");
    }
    // Both copies gone: the original's references are as they were, and it still reads.
    EXPECT_EQ(References(shared.file), fileRefs);
    // An exact match is needed: a higher count means that a destructor kept a reference, a lower
    // one that it released too much.
    EXPECT_EQ(References(shared.link), linkRefs);
    CString arguments;
    EXPECT_EQ(original.GetCmdParas(link.Path().c_str(), arguments), 1);
    EXPECT_EQ(Str(arguments), L"-copied");

    // The original destroyed first: the copy keeps its own references and reads on.
    CLnkFileMan* first = new CLnkFileMan;
    CLnkFileMan second;
    second = *first;
    delete first;
    // Without this the "-copied" from the earlier read could satisfy the last check even if
    // nothing was read.
    arguments.Empty();
    EXPECT_EQ(second.GetCmdParas(link.Path().c_str(), arguments), 1);
    EXPECT_EQ(Str(arguments), L"-copied");
}

TEST(LnkFileMan, EndsOnlyTheComStartsItMade)
{
    // On a thread without COM: every object, copies included, ends the start it made,
    // so that COM is not running on the thread afterwards.
    HRESULT afterwards = E_FAIL;
    std::thread([&] {
        {
            CLnkFileMan made;
            CLnkFileMan copied(made);
            CLnkFileMan assigned;
            assigned = made;
        }
        afterwards = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(afterwards)) CoUninitialize();
    }).join();
    EXPECT_EQ(afterwards, S_OK);

    // On a thread already in the multithreaded apartment the objects use that apartment
    // and read as anywhere else; they start nothing and end nothing, so the caller's own
    // start is the only one: still there after them, and gone with the caller's end.
    const RemovedAtEnd link(TempFolder() + UniqueName(L"tovrel_mta_") + L".lnk");
    ASSERT_EQ(CreateLink(ProgramPath().c_str(), link.Path().c_str(), L"-mta", L""), 1);
    HRESULT still = E_FAIL, after = E_FAIL;
    int read = -1, readByCopy = -1, icon = -1;
    CString arguments, copiedArguments, iconPath;
    std::thread([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        {
            CLnkFileMan reader;
            read = reader.GetCmdParas(link.Path().c_str(), arguments);
            icon = reader.GetIcon(link.Path().c_str(), iconPath);
            CLnkFileMan copy(reader);
            CLnkFileMan assigned;
            assigned = copy;
            readByCopy = assigned.GetCmdParas(link.Path().c_str(), copiedArguments);
        }
        still = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(still)) CoUninitialize();
        CoUninitialize();
        after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(after)) CoUninitialize();
    }).join();
    EXPECT_EQ(read, 1);
    EXPECT_EQ(Str(arguments), L"-mta");
    EXPECT_EQ(icon, 1);
    EXPECT_EQ(readByCopy, 1);
    EXPECT_EQ(Str(copiedArguments), L"-mta");
    EXPECT_EQ(still, S_FALSE);  // still initialised: the objects ended nothing
    EXPECT_EQ(after, S_OK);     // and left no start of their own behind
}
