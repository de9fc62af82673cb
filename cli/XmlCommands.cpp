// XML documents: well-formedness, the element tree and single values of a file.
#include "Command.h"
#include "Io.h"

#include "Markup.h"
#include "TextFunctions.h"

#include <windows.h>

#include <climits>

namespace tovrel {
namespace cli {

namespace {

// Bytes to UTF-16 through one code page.
std::wstring Decode(const std::string& bytes, size_t skip, UINT codePage, const std::wstring& path)
{
    if (bytes.size() <= skip) return std::wstring();
    if (bytes.size() - skip > static_cast<size_t>(INT_MAX)) throw CommandError("cannot read " + InputName(path) + ": file too large");
    const char* data = bytes.data() + skip;
    const int length = static_cast<int>(bytes.size() - skip);
    const int units = MultiByteToWideChar(codePage, 0, data, length, nullptr, 0);
    std::wstring text(static_cast<size_t>(units), L'\0');
    if (units) MultiByteToWideChar(codePage, 0, data, length, &text[0], units);
    return text;
}

// The text of a file: UTF-8 or UTF-16 (either order) by its byte order mark, else the
// ANSI code page.
std::wstring ReadDocumentText(const std::wstring& path)
{
    const std::string bytes = ReadInput(path);
    auto startsWith = [&](const char* mark, size_t length) { return bytes.compare(0, length, mark, length) == 0; };
    if (startsWith("\xEF\xBB\xBF", 3)) return Decode(bytes, 3, CP_UTF8, path);
    const bool little = startsWith("\xFF\xFE", 2), big = startsWith("\xFE\xFF", 2);
    if (little || big) {
        if (bytes.size() % 2) throw CommandError("cannot read " + InputName(path) + ": odd number of bytes");
        std::wstring text;
        text.reserve(bytes.size() / 2 - 1);
        for (size_t i = 2; i < bytes.size(); i += 2) {
            const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
            const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
            text += static_cast<wchar_t>(low | (high << 8));
        }
        return text;
    }
    return Decode(bytes, 0, CP_ACP, path);
}

// Output is UTF-8, so that every character of a document can be shown.
void WriteLine(const CString& text) { WriteOutput(UnicodeToUTF8(text.Str()) + "\n"); }

void Load(CMarkup& doc, const std::wstring& path)
{
    doc.SetDoc(CString(ReadDocumentText(path)));
}

int RunCheck(const Arguments& arguments)
{
    if (arguments.size() != 1) throw UsageError("expected FILE");
    CMarkup doc;
    Load(doc, arguments[0]);
    const bool wellFormed = doc.IsWellFormed();
    WriteLine(wellFormed ? L"well-formed" : L"not well-formed");
    const CString error = doc.GetError();
    if (!error.IsEmpty()) WriteLine(L"error: " + error);
    if (!doc.GetResult().IsEmpty()) WriteLine(L"result: " + doc.GetResult());
    return wellFormed ? 0 : 1;
}

int RunTree(const Arguments& arguments)
{
    if (arguments.size() != 1) throw UsageError("expected FILE");
    CMarkup doc;
    Load(doc, arguments[0]);
    CString out;
    int depth = 0;
    for (;;) {
        if (doc.FindElem()) {
            out += CString(L' ', depth * 2);
            out += doc.GetTagName();
            CString name;
            for (int n = 0; !(name = doc.GetAttribName(n)).IsEmpty(); ++n) {
                out += L" " + name + L"=\"" + CMarkup::EscapeText(doc.GetAttrib(name), CMarkup::EditQuotes) + L"\"";
            }
            out += L"\n";
            doc.IntoElem();
            ++depth;
            continue;
        }
        if (!depth) break;
        doc.OutOfElem();
        --depth;
    }
    WriteOutput(UnicodeToUTF8(out.Str()));
    return 0;
}

// Steps separated by '/' or '|', each the name of an element at the next level.
std::vector<std::wstring> SplitSteps(const std::wstring& path)
{
    std::vector<std::wstring> steps;
    std::wstring step;
    for (wchar_t c : path) {
        if (c == L'/' || c == L'|') {
            if (!step.empty()) steps.push_back(step);
            step.clear();
        } else {
            step += c;
        }
    }
    if (!step.empty()) steps.push_back(step);
    return steps;
}

int RunGet(const Arguments& arguments)
{
    std::vector<std::wstring> positional;
    std::wstring attribute;
    bool wantAttribute = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--attr") {
            if (i + 1 >= arguments.size()) throw UsageError("--attr needs a NAME");
            attribute = arguments[++i];
            wantAttribute = true;
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 2) throw UsageError("expected FILE and PATH");
    const std::vector<std::wstring> steps = SplitSteps(positional[1]);
    if (steps.empty()) throw UsageError("the path names no element");
    CMarkup doc;
    Load(doc, positional[0]);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) doc.IntoElem();
        if (!doc.FindElem(steps[i].c_str())) throw CommandError("no element at '" + MessageText(positional[1]) + "'");
    }
    WriteLine(wantAttribute ? doc.GetAttrib(attribute.c_str()) : doc.GetData());
    return 0;
}

int RunXml(const Arguments& arguments)
{
    if (arguments.empty()) throw UsageError("expected check, tree or get");
    const Arguments rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == L"check") return RunCheck(rest);
    if (arguments[0] == L"tree") return RunTree(rest);
    if (arguments[0] == L"get") return RunGet(rest);
    throw UsageError("unknown xml command '" + MessageText(arguments[0]) + "'");
}

}  // namespace

std::vector<Command> XmlCommands()
{
    return {
        {"xml", "Check an XML file, show its element tree or read one value",
         "xml check FILE\n"
         "       tovrel xml tree FILE\n"
         "       tovrel xml get FILE PATH [--attr NAME]",
         "FILE is UTF-8 or UTF-16 with a byte order mark, or text in the ANSI code page.\n"
         "check: 'well-formed' or 'not well-formed' (exit code 1), the error line and the\n"
         "       result document of the parse.\n"
         "tree:  every element with its attributes, two spaces of indent per level.\n"
         "get:   the data of the first element PATH finds (element names separated by '/'\n"
         "       or '|', one per level from the root), or its attribute NAME.\n"
         "Output is UTF-8.",
         RunXml},
    };
}

}  // namespace cli
}  // namespace tovrel
