// One attribute by a "|"-separated element path.
#include "MarkupPathValues.h"

#include <vector>

namespace {

// "a||b" gives a, the empty name and b; "a|" gives a and the empty name; "" gives none.
std::vector<CString> SplitByBar(const wchar_t* path)
{
    std::vector<CString> names;
    if (!path || !*path) return names;
    const wchar_t* start = path;
    for (const wchar_t* at = path;; ++at) {
        if (*at == L'|' || *at == 0) {
            names.emplace_back(start, static_cast<int>(at - start));
            if (*at == 0) break;
            start = at + 1;
        }
    }
    return names;
}

// Walks the path; true with the element of the last name as the child position.
bool FollowPath(CMarkup& doc, const wchar_t* path)
{
    doc.ResetPos();
    const std::vector<CString> names = SplitByBar(path);
    if (names.empty() || !doc.FindElem(names[0].GetString()) || names.size() < 2) return false;
    for (size_t i = 1; i < names.size(); ++i) {
        if (!doc.FindChildElem(names[i].GetString())) return false;
        if (i + 1 < names.size()) doc.IntoElem();
    }
    return true;
}

int SetAttribute(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, const wchar_t* value, bool& acted)
{
    acted = false;
    if (!attrib || !FollowPath(doc, path)) return 0;
    acted = true;
    return doc.SetChildAttrib(attrib, value ? value : L"") ? 1 : 0;
}

}  // namespace

int ReadXmlSPosVales(const wchar_t* file, const wchar_t* path, const wchar_t* attrib, CString& value)
{
    CMarkup doc;
    if (!doc.Load(file) || !doc.IsWellFormed()) return 0;
    return ReadXmlSPosValesQuick(doc, path, attrib, value);
}

int ReadXmlSPosValesQuick(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, CString& value)
{
    if (!attrib || !FollowPath(doc, path)) return 0;
    value = doc.GetChildAttrib(attrib);
    return value.GetLength();
}

int WriteXmlSPosValesQuick(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, const wchar_t* value)
{
    bool acted;
    const int result = SetAttribute(doc, path, attrib, value, acted);
    if (acted) doc.Save();  // refuses by itself in reading or writing mode
    return result;
}

int WriteXmlSPosValesQuickNoSave(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, const wchar_t* value)
{
    bool acted;
    return SetAttribute(doc, path, attrib, value, acted);
}
