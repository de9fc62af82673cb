// One attribute of an XML document, read or written by a short element path: element
// names separated by "|", the first matched among the top-level elements, each further
// one among the children of the one before. Nothing missing on the path is created.
#pragma once

#include "Markup.h"
#include "TovrelApi.h"
#include "framework/CString.h"

// Loads `file` and reads the attribute; 0 when the file cannot be read, is not
// well-formed or the path cannot be followed, else the length of `value`.
TOVREL_API int ReadXmlSPosVales(const wchar_t* file, const wchar_t* path, const wchar_t* attrib, CString& value);
// Reads the attribute of the element the path ends at: the length of `value` (which is
// empty for a missing attribute); 0 with `value` unchanged when the path cannot be followed.
TOVREL_API int ReadXmlSPosValesQuick(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, CString& value);
// Sets the attribute (added or replaced) and saves the document to the file it was
// loaded from; 1 when the attribute was set. The save's notes are in doc.GetResult().
TOVREL_API int WriteXmlSPosValesQuick(CMarkup& doc, const wchar_t* path, const wchar_t* attrib, const wchar_t* value);
// The same without saving.
TOVREL_API int WriteXmlSPosValesQuickNoSave(CMarkup& doc, const wchar_t* path, const wchar_t* attrib,
                                            const wchar_t* value);
