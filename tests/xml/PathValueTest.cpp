// One attribute by a "|"-separated element path, in memory and in files.
#include "MarkupTestSupport.h"

#include "MarkupPathValues.h"

#include <windows.h>

#include "TempFolder.h"

#include <fstream>
#include <iterator>

namespace {

TEST(PathValues, Read)
{
    CMarkup doc(MCD_CSTR(L"<cfg><net port=\"80\"/><net port=\"81\"/></cfg>"));
    CString value(L"unchanged");
    // The result is the length of the value, not the number of matches: "80" gives 2 here although
    // two net elements exist, 'v' gives 1 further down, and "8080" read from a file gives 4.
    EXPECT_EQ(2, ReadXmlSPosValesQuick(doc, L"cfg|net", L"port", value));
    EXPECT_EQ(L"80", W(value));  // the first of two
    // When the path is found but the attribute is missing, the result is 0 and the old value is
    // cleared.
    EXPECT_EQ(0, ReadXmlSPosValesQuick(doc, L"cfg|net", L"host", value));
    EXPECT_EQ(L"", W(value));
    // The marker is restored because the missing attribute emptied it. A path that can't be
    // followed also gives 0 but must leave the value alone, so only the value tells the two cases
    // apart.
    value = L"unchanged";
    // In order: a root with no child step, a wrong root, an empty path, a missing child, and a
    // step below a childless element.
    const wchar_t* unfollowable[] = {L"cfg", L"x|net", L"", L"cfg|web", L"cfg|net|deeper"};
    for (const wchar_t* path : unfollowable) {
        SCOPED_TRACE(path);
        EXPECT_EQ(0, ReadXmlSPosValesQuick(doc, path, L"port", value));
        EXPECT_EQ(L"unchanged", W(value));
    }
    EXPECT_EQ(0, ReadXmlSPosValesQuick(doc, nullptr, L"port", value));
    EXPECT_EQ(0, ReadXmlSPosValesQuick(doc, L"cfg|net", nullptr, value));
    // An empty name matches any element; the walk leaves the element as the child position.
    EXPECT_EQ(2, ReadXmlSPosValesQuick(doc, L"cfg|", L"port", value));
    EXPECT_EQ(L"net", W(doc.GetChildTagName()));
    EXPECT_EQ(L"cfg", W(doc.GetTagName()));
    CMarkup deep(MCD_CSTR(L"<a><b><c k='v'/></b></a>"));
    EXPECT_EQ(1, ReadXmlSPosValesQuick(deep, L"a|b|c", L"k", value));
    EXPECT_EQ(1, ReadXmlSPosValesQuick(deep, L"a||c", L"k", value));  // the empty name matches b
}

TEST(PathValues, WriteWithoutSaving)
{
    CMarkup doc(MCD_CSTR(L"<cfg><net port=\"80\"/></cfg>"));
    EXPECT_EQ(1, WriteXmlSPosValesQuickNoSave(doc, L"cfg|net", L"port", L"8080"));
    EXPECT_EQ(L"<cfg><net port=\"8080\"/></cfg>", W(doc.GetDoc()));
    // A missing attribute is appended after the existing ones, and its ampersand is escaped.
    EXPECT_EQ(1, WriteXmlSPosValesQuickNoSave(doc, L"cfg|net", L"host", L"a&b"));
    EXPECT_EQ(L"<cfg><net port=\"8080\" host=\"a&amp;b\"/></cfg>", W(doc.GetDoc()));
    // Writing creates no elements, so a path that can't be followed gives 0 and leaves the text
    // unchanged.
    EXPECT_EQ(0, WriteXmlSPosValesQuickNoSave(doc, L"cfg|web", L"port", L"1"));
    EXPECT_EQ(0, WriteXmlSPosValesQuickNoSave(doc, L"cfg", L"port", L"1"));
    EXPECT_EQ(L"<cfg><net port=\"8080\" host=\"a&amp;b\"/></cfg>", W(doc.GetDoc()));
    // Never loaded: the save fails, visible only in the notes.
    EXPECT_EQ(1, WriteXmlSPosValesQuick(doc, L"cfg|net", L"port", L"1"));
    // Find returns a position, so 0 means the notes begin with the error; no match would be -1.
    EXPECT_EQ(0, doc.GetResult().Find(L"<file_error msg="));
}

TEST(PathValues, Files)
{
    const testing_support::TempFolder folder(L"tovrel-pathvalue-");
    const std::wstring path = folder.Path(L"files.xml");
    {
        // The inner scope closes the stream, so the bytes are on disk before the read.
        std::ofstream out(path.c_str(), std::ios::binary);
        out << "<cfg><net port=\"80\"/></cfg>";
    }
    CString value;
    EXPECT_EQ(2, ReadXmlSPosVales(path.c_str(), L"cfg|net", L"port", value));
    EXPECT_EQ(L"80", W(value));
    CMarkup doc;
    // Loading from the path is what lets the later write save back to the same file.
    ASSERT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(1, WriteXmlSPosValesQuick(doc, L"cfg|net", L"port", L"8080"));
    std::ifstream in(path.c_str(), std::ios::binary);
    EXPECT_EQ("<cfg><net port=\"8080\"/></cfg>", std::string(std::istreambuf_iterator<char>(in), {}));
    // An open handle could block the later rewrite and deletion.
    in.close();
    EXPECT_EQ(4, ReadXmlSPosVales(path.c_str(), L"cfg|net", L"port", value));
    {
        std::ofstream out(path.c_str(), std::ios::binary);
        out << "<cfg><net port=\"80\"/></cfg><cfg/>";
    }
    // The first root does hold the port, yet the read gives 0 for the file as a whole.
    EXPECT_EQ(0, ReadXmlSPosVales(path.c_str(), L"cfg|net", L"port", value));  // two roots
    DeleteFileW(path.c_str());
    EXPECT_EQ(0, ReadXmlSPosVales(path.c_str(), L"cfg|net", L"port", value));  // no file
}

}  // namespace
