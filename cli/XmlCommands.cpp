// XML documents: well-formedness, the element tree and single values of a file.
#include "Command.h"
#include "Encoding.h"
#include "Io.h"

#include "Markup.h"
#include "MarkupPathValues.h"
#include "TextFunctions.h"

#include <windows.h>

#include <climits>

namespace tovrel {
namespace cli {

namespace {

// Output in the output encoding (UTF-8 unless --ansi), so that every character shows.
void WriteLine(const CString& text) { WriteOutput(MessageText(text.Str()) + "\n"); }

// Loads through the class; a file that cannot be read is the command's failure.
void Load(CMarkup& doc, const std::wstring& path)
{
    if (path.empty() || path == L"-") throw UsageError("expected a FILE (standard input is not read)");
    RequireFile(path);
    // The outcome is read from the result document, not from the return value: a text that starts
    // with "<file_error" means the file could not be read. A file that was read but is not
    // well-formed passes, so callers ask IsWellFormed themselves.
    doc.Load(path.c_str());
    if (doc.GetResult().Find(L"<file_error") == 0)
        throw CommandError("cannot read " + InputName(path) + ": " + MessageText(doc.GetError().Str()));
}

// The notes of reading (and parsing) as one line.
CString Notes(CMarkup& doc) { return doc.GetError(); }

int RunCheck(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (arguments.size() != 1) throw UsageError("expected FILE");
    CMarkup doc;
    bool wellFormed;
    {
        // The inner block ends the progress object before the report is written. The document and
        // the flag are declared outside it because the report needs them.
        const Progress progress("tovrel xml check: reading " + InputName(arguments[0]));
        Load(doc, arguments[0]);
        wellFormed = doc.IsWellFormed();
    }
    WriteLine(wellFormed ? L"well-formed" : L"not well-formed");
    const CString notes = Notes(doc);
    if (!notes.IsEmpty()) WriteLine(L"notes: " + notes);
    if (!doc.GetResult().IsEmpty()) WriteLine(L"result: " + doc.GetResult());
    // Thrown only after the report is out, so a failing check still shows its notes and result
    // document along with the failure.
    if (!wellFormed) throw CommandError(InputName(arguments[0]) + " is not well-formed");
    return 0;
}

int RunTree(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (arguments.size() != 1) throw UsageError("expected FILE");
    CMarkup doc;
    Load(doc, arguments[0]);
    WriteError(MessageText(L"notes: " + Notes(doc).Str()) + "\n");
    CString out;
    int depth = 0;
    // Walks the tree depth first without recursion. FindElem moves to the next element of the
    // current level; when one is found it is written and entered, and when none is left the walk
    // goes back to the parent and on to its next sibling. For <a><b/><c/></a> it writes a, then b
    // and c indented by two spaces.
    for (;;) {
        if (doc.FindElem()) {
            out += CString(L' ', depth * 2);
            out += doc.GetTagName();
            CString name;
            // An empty name marks the end of the attributes, so their number need not be known
            // beforehand.
            for (int n = 0; !(name = doc.GetAttribName(n)).IsEmpty(); ++n) {
                out += L" " + name + L"=\"" + CMarkup::EscapeText(doc.GetAttrib(name), CMarkup::EditQuotes) + L"\"";
            }
            out += L"\n";
            // Elements without children are entered too. The next search then finds nothing and
            // steps out again, so each IntoElem is matched by one OutOfElem and depth stays true
            // to the position.
            doc.IntoElem();
            ++depth;
            continue;
        }
        // Nothing more was found at the top level, so the whole document has been visited.
        if (!depth) break;
        doc.OutOfElem();
        --depth;
    }
    WriteOutput(MessageText(out.Str()));
    return 0;
}

// Steps separated by '/' or '|', each the name of an element at the next level.
std::vector<std::wstring> SplitSteps(const std::wstring& path)
{
    std::vector<std::wstring> steps;
    std::wstring step;
    for (wchar_t c : path) {
        if (c == L'/' || c == L'|') {
            // Empty steps are dropped, so leading, doubled and trailing separators do no harm:
            // "/config//server" gives config and server, and "/" gives no steps at all.
            if (!step.empty()) steps.push_back(step);
            step.clear();
        } else {
            step += c;
        }
    }
    // The last step has no separator after it and would be lost without this.
    if (!step.empty()) steps.push_back(step);
    return steps;
}

int RunGet(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--attr"});
    std::vector<std::wstring> positional;
    std::wstring attribute;
    bool wantAttribute = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--attr") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) throw UsageError("--attr needs a NAME");
            // The name is consumed along with its option, so it is taken as it stands even if it
            // looks like an option itself.
            attribute = arguments[++i];
            wantAttribute = true;
        } else if (IsOption(arguments[i])) {
            throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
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
        // The first step is looked for at the top level, and each later one inside the element
        // found before it. There is no going back: if the first a holds no b, the path a/b fails
        // even when a second a has one.
        if (i) doc.IntoElem();
        if (!doc.FindElem(steps[i].c_str())) throw CommandError("no element at '" + MessageText(positional[1]) + "'");
    }
    // The value is written before well-formedness is tested, so that a damaged document yields
    // both the value and a failing exit code.
    WriteLine(wantAttribute ? doc.GetAttrib(attribute.c_str()) : doc.GetData());
    if (!doc.IsWellFormed())
        throw CommandError(InputName(positional[0]) + " is not well-formed (" + MessageText(Notes(doc).Str()) +
                           "): the value may not be what the author meant");
    return 0;
}

// The encoding the file was read in, as the result document reports it; for a file read
// through the ANSI code page, a name of that code page.
CString ReadEncoding(CMarkup& doc)
{
    const CString result = doc.GetResult();
    const CString start = L"<read encoding=\"";
    const int at = result.Find(start);
    CString name;
    if (at >= 0) {
        // The name runs from behind the opening quote to the next quote. With the start text at 0
        // and GB2312 as the name, from is 16, end is 22 and six characters are taken. A missing
        // closing quote gives -1 and an empty name gives end equal to from; both leave name empty.
        const int from = at + start.GetLength();
        const int end = result.Find(L'"', from);
        if (end > from) name = result.Mid(from, end - from);
    }
    // The reported name is used only if the library can map it to a code page, since saving has to
    // look it up again.
    if (!name.IsEmpty() && CMarkup::GetEncodingCodePage(name) > 0) return name;
    // Builds a name from the number of the ANSI code page and keeps the first that the library
    // maps back to that same page: for 1252 it tries windows-1252, then cp1252. If neither fits,
    // the reported name is returned as it was, possibly empty.
    for (const wchar_t* prefix : {L"windows-", L"cp"}) {
        const CString ansi = CString(prefix) + CString(std::to_wstring(GetACP()).c_str());
        if (CMarkup::GetEncodingCodePage(ansi) == static_cast<int>(GetACP())) return ansi;
    }
    return name;
}

bool Contains(const CString& text, const wchar_t* part) { return text.Find(part) >= 0; }

// Where a saved document goes: a file (replaced in one step, through a temporary file
// beside it) or standard output.
struct Target {
    std::wstring path;  // "-": standard output
    std::string Name() const { return path == L"-" ? "standard output" : InputName(path); }
};

std::wstring TemporaryPath(const Target& target)
{
    // The temporary file sits in the target's own folder, so the final move stays on one volume.
    // MoveFileExW is called without permission to copy and would fail across volumes.
    if (target.path != L"-") return target.path + L".tovrel.tmp";
    wchar_t folder[MAX_PATH + 1], file[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks an unused name and creates the file, which
    // reserves the name. The caller has to delete it.
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"tvr", 0, file))
        throw CommandError("cannot make a temporary file for standard output");
    return file;
}

// Writes `text` as the library writes documents (`flags` for the byte order mark,
// `encoding` for one-byte encodings; null: the one the text declares) and puts the file
// in place only when nothing was lost, unless `lossy`.
void SaveDocument(const CString& text, int flags, CString* encoding, const Target& target, bool lossy)
{
    const std::wstring temporary = TemporaryPath(target);
    CString result;
    // Everything is written to the temporary file first, so the failures tested below are found
    // while the target is still untouched.
    const bool written = CMarkup::WriteTextFile(temporary.c_str(), text, &result, &flags, encoding);
    // Each way out that does not move the file into place has to call this, or the temporary file
    // stays behind.
    const auto discard = [&] { DeleteFileW(temporary.c_str()); };
    if (!written || Contains(result, L"<file_error")) {
        discard();
        throw CommandError("cannot write " + target.Name() + ": " + MessageText(result.Str()));
    }
    // Loss is known only once the text has been written in its encoding, which is why the test
    // follows the write. With lossy set, the file with its replaced characters goes on to the
    // target.
    if (Contains(result, L"<conversion_loss") && !lossy) {
        discard();
        throw CommandError("some characters do not exist in the encoding " +
                           MessageText((encoding ? *encoding : CMarkup::GetDeclaredEncoding(text)).Str()) + " of " +
                           target.Name() + ": nothing was written (--lossy writes them as '?')");
    }
    if (target.path == L"-") {
        // Standard output gets the very bytes the library wrote, mark and encoding included. They
        // are held in memory so that the temporary file is gone before the output starts, even if
        // that output fails.
        std::string bytes;
        try {
            bytes = ReadInput(temporary);
        } catch (...) {
            discard();
            throw;
        }
        discard();
        WriteOutput(bytes);
        return;
    }
    // The move replaces an existing target, and with write-through it returns only once the move
    // has reached the disk.
    if (!MoveFileExW(temporary.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error code is saved first because the deletion in discard may overwrite it.
        const DWORD code = GetLastError();
        discard();
        throw CommandError("cannot write " + target.Name() + ": " + SystemErrorText(code));
    }
}

int RunSet(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--attr"});
    std::vector<std::wstring> positional;
    std::wstring attribute, value;
    bool haveAttribute = false, force = false, lossy = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--attr") {
            // Two words must follow the option. The name may not be empty, but the value may,
            // which sets the attribute to an empty text. Skipping both lets the value look like an
            // option.
            if (i + 2 >= arguments.size() || arguments[i + 1].empty()) throw UsageError("--attr needs a NAME and a VALUE");
            attribute = arguments[i + 1];
            value = arguments[i + 2];
            haveAttribute = true;
            i += 2;
        } else if (arguments[i] == L"--force") {
            force = true;
        } else if (arguments[i] == L"--lossy") {
            lossy = true;
        } else if (IsOption(arguments[i])) {
            throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 2 || !haveAttribute) throw UsageError("expected FILE, PATH and --attr NAME VALUE");
    CMarkup doc;
    Load(doc, positional[0]);
    if (!doc.IsWellFormed() && !force)
        throw CommandError(InputName(positional[0]) + " is not well-formed (" + MessageText(Notes(doc).Str()) +
                           "): not saved (--force saves anyway)");
    // Encoding and flags are taken before the document is changed, because they describe how the
    // file was read and decide how it is saved.
    CString encoding = ReadEncoding(doc);
    const int flags = doc.GetDocFlags();
    // Bytes that are not UTF-8 read as UTF-8 have become replacement characters: saving
    // would write those in place of the file's own characters.
    if (CMarkup::GetEncodingCodePage(encoding) == 65001 && !(flags & CMarkup::DocUtf8Preamble) && !force &&
        !IsUtf8(ReadInput(positional[0])))
        throw CommandError(InputName(positional[0]) + " was read as UTF-8 but is not UTF-8: not saved, as its other "
                           "characters would change (--force saves anyway)");
    // Set without the library's save, which would write a file without a mark or a
    // declaration as UTF-8: it is saved below in the encoding it was read in.
    if (!WriteXmlSPosValesQuickNoSave(doc, positional[1].c_str(), attribute.c_str(), value.c_str()))
        throw CommandError("no element at '" + MessageText(positional[1]) + "'");
    // Reached only when the attribute was set, so a path that finds nothing leaves the file as it
    // is. The flags carry the byte order mark over from the file that was read.
    SaveDocument(doc.GetDoc(), flags, &encoding, Target{positional[0]}, lossy);
    return 0;
}

// Sets the encoding an XML declaration names, adding a declaration where the target
// encoding could not otherwise be found when the file is read again.
void Declare(CMarkup& doc, const std::wstring& encoding, bool needed)
{
    // The search starts from the current position, so it is moved back to the start of the
    // document first.
    doc.ResetPos();
    // Only the first processing instruction is looked at. If it is another one, such as
    // xml-stylesheet, the document counts as having no declaration.
    if (doc.FindNode(CMarkup::NodeProcessingInstruction) == CMarkup::NodeProcessingInstruction &&
        doc.GetTagName() == L"xml") {
        // When the encoding can be found without it, a declaration that names none stays that way,
        // and only a name already present is brought up to date.
        if (needed || !doc.GetAttrib(L"encoding").IsEmpty()) doc.SetAttrib(L"encoding", encoding.c_str());
    } else if (needed) {
        // The search may have moved to another instruction. Going back to the start puts the new
        // declaration in front of everything else, where XML requires it.
        doc.ResetPos();
        doc.InsertNode(CMarkup::NodeProcessingInstruction, (L"xml version=\"1.0\" encoding=\"" + encoding + L"\"").c_str());
    }
    doc.ResetPos();
}

int RunConvert(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--to"});
    std::vector<std::wstring> positional;
    std::wstring encoding;
    bool mark = false, inPlace = false, force = false, lossy = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--to") {
            if (i + 1 >= arguments.size()) throw UsageError("--to needs an ENCODING");
            encoding = arguments[++i];
        } else if (arguments[i] == L"--bom") {
            mark = true;
        } else if (arguments[i] == L"--in-place") {
            inPlace = true;
        } else if (arguments[i] == L"--force") {
            force = true;
        } else if (arguments[i] == L"--lossy") {
            lossy = true;
        } else if (IsOption(arguments[i]) && arguments[i] != L"-") {
            throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
        } else {
            // A lone "-" arrives here as OUT, although IsOption is asked about it first.
            positional.push_back(arguments[i]);
        }
    }
    if (positional.empty() || positional.size() > 2 || encoding.empty())
        throw UsageError("expected FILE, --to ENCODING and OUT (or --in-place)");
    if (positional.size() == 1 && !inPlace) throw UsageError("expected OUT (\"-\": standard output) or --in-place");
    if (positional.size() == 2 && inPlace) throw UsageError("--in-place goes without OUT");
    const int codePage = CMarkup::GetEncodingCodePage(encoding.c_str());
    // Checked before the file is loaded or the target touched, so a mistyped name costs nothing.
    if (codePage <= 0) throw UsageError("unknown encoding '" + MessageText(encoding) + "'");
    const Target target{inPlace ? positional[0] : positional[1]};
    // Without --force an existing OUT stops the command before FILE is read. With --in-place the
    // target is FILE, which is meant to be replaced and needs no such leave.
    if (!inPlace && target.path != L"-" && GetFileAttributesW(target.path.c_str()) != INVALID_FILE_ATTRIBUTES && !force)
        throw CommandError(target.Name() + " exists: not replaced (--force replaces it; --in-place converts FILE itself)");
    CMarkup doc;
    Load(doc, positional[0]);
    // Taken before Declare edits the document, so that they remain the notes of reading.
    const CString notes = Notes(doc);
    // The marks of the source are cleared and only the target's own is set below. Otherwise a
    // UTF-16 file converted to UTF-8 would keep its UTF-16 flag.
    int flags = doc.GetDocFlags() & ~(CMarkup::DocUtf8Preamble | CMarkup::DocUtf16LeFile | CMarkup::DocUtf16BeFile);
    if (codePage == 1200 || codePage == 1201) {
        // UTF-16 is written with its mark; the mark tells the order.
        flags |= codePage == 1200 ? CMarkup::DocUtf16LeFile : CMarkup::DocUtf16BeFile;
        // The byte order mark already identifies the encoding, so a missing declaration is not
        // added; an encoding name that is present is corrected to match.
        Declare(doc, codePage == 1200 ? L"UTF-16" : L"UTF-16BE", false);
    } else if (codePage == 65001) {
        if (mark) flags |= CMarkup::DocUtf8Preamble;
        Declare(doc, L"UTF-8", false);
    } else if (codePage == 12000 || codePage == 12001 || codePage == 65005) {
        // Thrown before SaveDocument, so the target is left alone although the file has already
        // been loaded.
        throw UsageError("UTF-32 files are not written");
    } else {
        // Nothing in the bytes tells such an encoding apart on the next reading, so here the
        // declaration is required.
        Declare(doc, encoding, true);
    }
    // With a null encoding the name declared in the text decides, which is why Declare has to run
    // before this call.
    SaveDocument(doc.GetDoc(), flags, nullptr, target, lossy);
    // The notes go to standard error because standard output may be carrying the document itself.
    WriteError(MessageText(L"notes: " + notes.Str()) + "\n");
    return 0;
}

int RunXml(const Arguments& arguments)
{
    if (arguments.empty()) throw UsageError("expected check, tree, get, set or convert");
    // The command word is removed, so each function sees its own arguments from index 0.
    const Arguments rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == L"check") return RunCheck(rest);
    if (arguments[0] == L"tree") return RunTree(rest);
    if (arguments[0] == L"get") return RunGet(rest);
    if (arguments[0] == L"set") return RunSet(rest);
    if (arguments[0] == L"convert") return RunConvert(rest);
    throw UsageError("unknown xml command '" + MessageText(arguments[0]) + "'");
}

}  // namespace

std::vector<Command> XmlCommands()
{
    // One entry covers the five xml commands; RunXml picks among them by the first argument, so a
    // new one needs a line there as well as in the usage and help texts.
    return {
        {"xml", "Check, show, read, change or convert an XML file",
         "xml check FILE\n"
         "xml tree FILE\n"
         "xml get FILE PATH [--attr NAME]\n"
         "xml set FILE PATH --attr NAME VALUE [--force] [--lossy]\n"
         "xml convert FILE --to ENCODING [--bom] [--lossy] OUT|--in-place [--force]",
         "FILE is read as the library reads XML files: UTF-8 or UTF-16 by its byte order\n"
         "mark, else the encoding it declares, else UTF-8 when the bytes are UTF-8, else\n"
         "the ANSI code page. The notes of reading go to standard error (tree, convert)\n"
         "or into the report (check).\n"
         "check:   'well-formed' or 'not well-formed' (exit code 1), the notes as a line\n"
         "         and the result document.\n"
         "tree:    every element with its attributes, two spaces of indent per level.\n"
         "get:     the data of the first element PATH finds (element names separated by\n"
         "         '/' or '|', one per level from the root), or its attribute NAME; on a\n"
         "         document that is not well-formed, the value and exit code 1.\n"
         "set:     sets attribute NAME of the element PATH ('|'-separated, at least two\n"
         "         names) to VALUE and saves FILE in the encoding it was read in (with its\n"
         "         mark or declaration, or without, as it was). A document that is not\n"
         "         well-formed is not saved unless --force.\n"
         "convert: saves FILE in ENCODING to OUT (\"-\": standard output; an existing\n"
         "         file only with --force) or, with --in-place, to FILE itself: UTF-16LE\n"
         "         and UTF-16BE with their byte order mark, UTF-8 with one only with\n"
         "         --bom, any other charset name with an XML declaration naming it.\n"
         "set and convert write nothing (exit code 1) when characters do not exist in the\n"
         "encoding, unless --lossy (they become '?'). A file is replaced in one step.\n"
         "Output is in the output encoding (UTF-8 unless --ansi).",
         "xml check config.xml\n"
         "xml get config.xml \"config/server\" --attr port\n"
         "xml set config.xml \"config|server\" --attr port 8080\n"
         "xml convert config.xml --to UTF-16LE config-utf16.xml\n"
         "xml convert legacy.xml --to UTF-8 --in-place",
         RunXml},
    };
}

}  // namespace cli
}  // namespace tovrel
