// MD5 digests and file fingerprints.
#include "Command.h"
#include "Encoding.h"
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

// The digest of a file, "" when it cannot be read (the message is on standard error).
std::string FileDigest(const std::wstring& path, std::string& problem)
{
    try {
        RequireFile(path);
    } catch (const CommandError& error) {
        problem = error.what();
        return std::string();
    }
    CString digest;
    {
        const Progress progress("tovrel md5: " + Reading(path));
        digest = GetFileMd5Value(path.c_str());
    }
    if (digest.IsEmpty()) problem = "cannot read " + InputName(path);
    return MessageText(digest.GetString());
}

// Lines of "DIGEST  NAME", as md5sum writes them; exit code 1 when any file could not be read.
int WriteDigests(const Arguments& paths)
{
    size_t unreadable = 0;
    for (const std::wstring& path : paths) {
        std::string problem;
        const std::string digest = FileDigest(path, problem);
        if (digest.empty()) {
            WriteError("tovrel md5: " + problem + "\n");
            ++unreadable;
            continue;
        }
        WriteOutput(digest + "  " + MessageText(path) + "\n");
    }
    if (unreadable == 0) return 0;
    if (paths.size() == 1) return 1;  // its one line is said
    throw CommandError(std::to_string(unreadable) + " of " + std::to_string(paths.size()) + " files could not be read");
}

bool IsDigest(const std::string& text)
{
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Checks a list of "DIGEST  NAME" lines (md5sum's form; "DIGEST *NAME" too): "NAME: OK"
// or "NAME: FAILED" for each; exit code 1 when any failed or could not be read.
int CheckDigests(const std::wstring& list)
{
    const std::string text = ReadInput(list);
    const bool utf8 = IsUtf8(text);
    size_t failed = 0, unreadable = 0, malformed = 0, lines = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.size() < 35 || !IsDigest(line.substr(0, 32)) || line[32] != ' ' || (line[33] != ' ' && line[33] != '*')) {
            ++malformed;
            continue;
        }
        ++lines;
        bool exact = true;
        const std::string nameBytes = line.substr(34);
        const std::wstring name = DecodeBytes(utf8 ? kCodePageUtf8 : GetACP(), nameBytes.data(), nameBytes.size(), exact);
        std::string problem;
        std::string digest = FileDigest(name, problem);
        std::string expected = line.substr(0, 32);
        for (char& c : expected) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        if (digest.empty()) {
            WriteOutput(MessageText(name) + ": FAILED open or read\n");
            ++unreadable;
        } else if (digest != expected) {
            WriteOutput(MessageText(name) + ": FAILED\n");
            ++failed;
        } else {
            WriteOutput(MessageText(name) + ": OK\n");
        }
    }
    if (lines == 0) throw CommandError(InputName(list) + " holds no lines of a digest and a name");
    std::string problems;
    const auto add = [&](size_t count, const char* what) {
        if (count) problems += (problems.empty() ? "" : ", ") + std::to_string(count) + what;
    };
    add(failed, " computed digest(s) did not match");
    add(unreadable, " file(s) could not be read");
    add(malformed, " line(s) were not a digest and a name");
    if (!problems.empty()) throw CommandError(problems);
    return 0;
}

int RunMd5(const Arguments& arguments)
{
    if (arguments.size() == 2 && arguments[0] == L"--text") {
        WriteOutput(Line(MD5String(arguments[1].c_str())));
        return 0;
    }
    if (!arguments.empty() && arguments[0] == L"--text") throw UsageError("expected --text TEXT");
    if (!arguments.empty() && (arguments[0] == L"-c" || arguments[0] == L"--check")) {
        if (arguments.size() != 2) throw UsageError("expected -c LIST");
        return CheckDigests(arguments[1]);
    }
    if (arguments.empty()) throw UsageError("expected FILE..., -c LIST or --text TEXT");
    RejectOptions(arguments);
    return WriteDigests(arguments);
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
        {"md5", "MD5 digests of files or a text, or a check of a list of them",
         "md5 FILE...\nmd5 -c LIST\nmd5 --text TEXT",
         "A digest is 32 lower-case hexadecimal digits.\n"
         "  FILE...      one line \"DIGEST  FILE\" per file, of its bytes as they are\n"
         "  -c LIST      reads such lines from LIST and writes \"FILE: OK\" or \"FILE: FAILED\"\n"
         "               for each; exit code 1 when any failed or could not be read\n"
         "  --text TEXT  the digest of the text in the ANSI code page, and a line break",
         "md5 setup.exe update.zip > sums.md5\n"
         "md5 -c sums.md5\n"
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
