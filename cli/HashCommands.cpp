// MD5 digests and file fingerprints.
#include "Command.h"
#include "Io.h"

#include "MD5.h"

#include <windows.h>

namespace tovrel {
namespace cli {

namespace {

// Digests and fingerprints share this form, so both commands end their output with exactly one
// line break.
std::string Line(const CString& text) { return MessageText(text.GetString()) + "\n"; }

// What the progress line says while a file is read: its name and size.
std::string Reading(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // If the attributes cannot be read, the line simply leaves out the size; reporting the problem
    // is left to the command itself.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return "reading " + InputName(path);
    // The high half is widened before the shift: high 1 and low 0 make 4294967296 bytes.
    const unsigned long long size = static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return "reading " + InputName(path) + " (" + SizeText(size) + ")";
}

int RunMd5(const Arguments& arguments)
{
    // The text form is handled before options are rejected, so the text itself may start with
    // dashes: "md5 --text --x" hashes "--x".
    if (arguments.size() == 2 && arguments[0] == L"--text") {
        WriteOutput(Line(MD5String(arguments[1].c_str())));
        return 0;
    }
    // A lone --text is caught here, since RejectOptions would wrongly call it unknown.
    if (arguments.size() != 1 || arguments[0] == L"--text") throw UsageError("expected FILE or --text TEXT");
    RejectOptions(arguments);
    RequireFile(arguments[0]);
    CString digest;
    {
        const Progress progress("tovrel md5: " + Reading(arguments[0]));
        digest = GetFileMd5Value(arguments[0].c_str());
    }
    if (digest.IsEmpty()) throw CommandError("cannot read " + InputName(arguments[0]));
    WriteOutput(Line(digest));
    return 0;
}

int RunFingerprint(const Arguments& arguments)
{
    // The count must be checked first, because the range on the next line needs at least one
    // argument.
    if (arguments.size() != 2) throw UsageError("expected FILE and KEY");
    RejectOptions(Arguments(arguments.begin(), arguments.begin() + 1));  // a KEY may start with "-"
    // An empty key is a mistake in the command line, so it ends with exit code 2, unlike an
    // unreadable file.
    if (arguments[1].empty()) throw UsageError("KEY must not be empty");
    RequireFile(arguments[0]);
    const CString fingerprint = GetFileKeyValue(arguments[0].c_str(), arguments[1].c_str());
    if (fingerprint.IsEmpty()) throw CommandError("cannot read " + InputName(arguments[0]));
    WriteOutput(Line(fingerprint));
    return 0;
}

}  // namespace

std::vector<Command> HashCommands()
{
    return {
        {"md5", "MD5 digest of a file or a text", "md5 FILE\nmd5 --text TEXT",
         "Writes the digest as 32 lower-case hexadecimal digits and a line break.\n"
         "  FILE         the file's bytes as they are\n"
         "  --text TEXT  the text in the ANSI code page",
         "md5 setup.exe\n"
         "md5 --text \"hello world\"",
         RunMd5},
        {"fingerprint", "Keyed fingerprint of a file", "fingerprint FILE KEY",
         "Writes the file's 16-byte fingerprint under KEY (a non-empty text) as 32\n"
         "lower-case hexadecimal digits and a line break.",
         "fingerprint setup.exe product-key",
         RunFingerprint},
    };
}

}  // namespace cli
}  // namespace tovrel
