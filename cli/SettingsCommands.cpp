// Settings: key/value settings files. The table is read and written as the library's
// settings file does (entries of key, separator, value, line separator, in key order),
// and a file is written back only when the table keeps everything it held.
#include "Command.h"
#include "Encoding.h"
#include "Io.h"

#include "SettingFile.h"

#include <windows.h>

#include <map>

namespace tovrel {
namespace cli {

namespace {

// How a settings file is stored.
enum class Storage { Ansi, Utf8WithMark, Utf8, Utf16 };

const char kUtf8Mark[] = "\xEF\xBB\xBF";

struct SettingsOptions {
    std::wstring path;
    std::wstring action;
    Arguments operands;  // after the action
    std::wstring keyValueSeparator = L"=";
    std::wstring lineSeparator = L"\r\n";
    std::wstring textMode = L"auto";
    bool force = false;
};

// "\r", "\n", "\t" and "\\" become the characters they name; other text stays.
std::wstring Unescaped(const std::wstring& text)
{
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no character after it, so the size test lets it
        // through as plain text. An unknown escape such as \x keeps both of its characters.
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            const wchar_t* named = next == L'r' ? L"\r" : next == L'n' ? L"\n" : next == L't' ? L"\t"
                                 : next == L'\\' ? L"\\" : nullptr;
            if (named) {
                result += named;
                // Steps over the second character of the escape, so that it cannot start another
                // one. The three characters \\n give a backslash and the letter n, not a backslash
                // and a line feed.
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

void CheckTextMode(const std::wstring& name)
{
    if (name != L"auto" && name != L"ansi" && name != L"utf8" && name != L"utf16" && name != L"utf8-nodetect")
        throw UsageError("unknown text mode '" + MessageText(name) + "' (use auto, ansi, utf8, utf16 or utf8-nodetect)");
}

// Besides counting, this is where an unknown action name is refused. RunSettings relies on that
// when it treats whatever is left as list.
size_t OperandCount(const std::wstring& action)
{
    if (action == L"get" || action == L"del") return 1;
    if (action == L"set") return 2;
    if (action == L"list") return 0;
    throw UsageError("unknown action '" + MessageText(action) + "' (use get, set, del or list)");
}

SettingsOptions ParseSettingsOptions(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--kv", L"--line", L"--text"});
    SettingsOptions options;
    Arguments positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--kv" || argument == L"--line" || argument == L"--text") {
            if (i + 1 == arguments.size()) throw UsageError(MessageText(argument) + " needs a value");
            const std::wstring& value = arguments[++i];
            if (argument == L"--text") {
                CheckTextMode(value);
                options.textMode = value;
                continue;
            }
            std::wstring separator = Unescaped(value);
            if (separator.empty()) throw UsageError(MessageText(argument) + " needs a separator that is not empty");
            (argument == L"--kv" ? options.keyValueSeparator : options.lineSeparator) = separator;
        } else if (argument == L"--force") {
            options.force = true;
        } else if (argument.size() > 2 && argument.compare(0, 2, L"--") == 0) {  // "-1" may be a value
            throw UsageError("unknown option '" + MessageText(argument) + "'");
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() < 2) throw UsageError("expected FILE and an action");
    options.path = positional[0];
    options.action = positional[1];
    options.operands.assign(positional.begin() + 2, positional.end());
    if (options.operands.size() != OperandCount(options.action))
        throw UsageError("wrong number of arguments for '" + MessageText(options.action) + "'");
    return options;
}

std::string FileName(const SettingsOptions& options) { return "'" + MessageText(options.path) + "'"; }

bool StartsWith(const std::string& bytes, const char* prefix, size_t length)
{
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// UTF-16 without a mark, as the library detects it: an even length, every odd byte zero.
bool LooksLikeUtf16(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() % 2) return false;
    for (size_t i = 1; i < bytes.size(); i += 2)
        if (bytes[i] != 0) return false;
    return true;
}

// How the file's bytes are read: a byte order mark (or UTF-16 without one) decides;
// else, with --text auto, UTF-8 when the bytes are UTF-8 with some beyond ASCII, else
// the ANSI code page; else the text mode given. utf8-nodetect always reads UTF-8.
Storage ReadStorage(const SettingsOptions& options, const std::string& bytes)
{
    const std::wstring& mode = options.textMode;
    if (StartsWith(bytes, kUtf8Mark, 3)) return Storage::Utf8WithMark;
    if (mode == L"utf8-nodetect") return Storage::Utf8;
    if (StartsWith(bytes, "\xFF\xFE", 2) || LooksLikeUtf16(bytes)) return Storage::Utf16;
    if (mode == L"auto") return HasNonAscii(bytes) && IsUtf8(bytes) ? Storage::Utf8 : Storage::Ansi;
    if (mode == L"utf8") return Storage::Utf8;
    if (mode == L"utf16") return Storage::Utf16;
    return Storage::Ansi;
}

// How the table is written: as it was read with --text auto (the ANSI code page for a
// new file), else in the text mode given.
Storage WriteStorage(const SettingsOptions& options, Storage read, bool exists)
{
    const std::wstring& mode = options.textMode;
    if (mode == L"auto") return exists ? read : Storage::Ansi;
    if (mode == L"ansi") return Storage::Ansi;
    if (mode == L"utf16") return Storage::Utf16;
    return Storage::Utf8WithMark;
}

unsigned CodePage(Storage storage)
{
    return storage == Storage::Ansi ? GetACP() : storage == Storage::Utf16 ? kCodePageUtf16le : kCodePageUtf8;
}

const char* StorageName(Storage storage)
{
    return storage == Storage::Ansi ? "the ANSI code page" : storage == Storage::Utf16 ? "UTF-16" : "UTF-8";
}

// The file as read: its text, and whether it is there at all.
struct StoredFile {
    bool exists = false;
    Storage storage = Storage::Ansi;
    std::wstring text;
    bool exact = true;         // every byte was text in its encoding
    size_t zeroAt = std::wstring::npos;  // the first zero character: binary content
};

StoredFile ReadStored(const SettingsOptions& options)
{
    StoredFile file;
    const DWORD attributes = GetFileAttributesW(options.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return file;
    RequireFile(options.path);
    std::string bytes = ReadInput(options.path);
    file.exists = true;
    file.storage = ReadStorage(options, bytes);
    if (file.storage == Storage::Utf8WithMark && StartsWith(bytes, kUtf8Mark, 3)) bytes.erase(0, 3);
    if (file.storage == Storage::Utf16 && StartsWith(bytes, "\xFF\xFE", 2)) bytes.erase(0, 2);
    file.text = DecodeBytes(CodePage(file.storage), bytes.data(), bytes.size(), file.exact);
    file.zeroAt = file.text.find(L'\0');
    // As the library reads them, ANSI and UTF-8 text end at the first zero byte.
    if (file.storage != Storage::Utf16 && file.zeroAt != std::wstring::npos) file.text.resize(file.zeroAt);
    return file;
}

using Table = std::map<std::wstring, std::wstring>;

// A line of the file that the table does not keep; empty when every line is an entry.
struct LostLine {
    size_t number = 0;  // from 1; 0: none
    std::wstring text;
    std::string why;
};

// The table of `text` as the library reads it: after every line separator a new entry
// begins, the first key/value separator divides key from value, lines without one are
// skipped and the first line of a repeated key wins. `lost` names the first line that
// the table does not keep.
Table ParseTable(const std::wstring& text, const SettingsOptions& options, LostLine* lost = nullptr)
{
    Table table;
    std::map<std::wstring, size_t> lineOfKey;
    size_t start = 0, number = 0;
    while (start <= text.size()) {
        size_t end = text.find(options.lineSeparator, start);
        const bool last = end == std::wstring::npos;
        if (last) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        ++number;
        if (last && line.empty()) break;  // the text ended with a separator
        const size_t separator = line.find(options.keyValueSeparator);
        if (separator == std::wstring::npos) {
            if (lost && !lost->number) *lost = {number, line, "has no key/value separator"};
        } else {
            const std::wstring key = line.substr(0, separator);
            if (table.count(key)) {
                if (lost && !lost->number)
                    *lost = {number, line, "repeats the key of line " + std::to_string(lineOfKey[key])};
            } else {
                table[key] = line.substr(separator + options.keyValueSeparator.size());
                lineOfKey[key] = number;
            }
        }
        if (last) break;
        start = end + options.lineSeparator.size();
    }
    return table;
}

std::wstring TableText(const Table& table, const SettingsOptions& options)
{
    std::wstring text;
    for (const auto& entry : table) text += entry.first + options.keyValueSeparator + entry.second + options.lineSeparator;
    return text;
}

// A line for messages: at most 40 characters, control characters as "?".
std::string Excerpt(const std::wstring& line)
{
    std::wstring shown = line.size() > 40 ? line.substr(0, 40) + L"..." : line;
    for (wchar_t& c : shown)
        if (c < 0x20) c = L'?';
    return MessageText(shown);
}

[[noreturn]] void Refuse(const SettingsOptions& options, const std::string& what)
{
    throw CommandError(FileName(options) + " " + what + ": writing the table back would lose it (--force writes anyway)");
}

// Throws unless the table of `file` keeps everything the file holds.
void RequireKeptWhole(const SettingsOptions& options, const StoredFile& file)
{
    if (!file.exists) return;
    if (file.zeroAt != std::wstring::npos)
        Refuse(options, "holds binary content (a zero character at character " + std::to_string(file.zeroAt) + ")");
    if (!file.exact) Refuse(options, std::string("holds bytes that are not text in ") + StorageName(file.storage));
    LostLine lost;
    ParseTable(file.text, options, &lost);
    if (lost.number)
        Refuse(options, "line " + std::to_string(lost.number) + " ('" + Excerpt(lost.text) + "') " + lost.why);
}

// The bytes of `text` as `storage` keeps them; throws unless they read back as `text`.
std::string StoredBytes(const SettingsOptions& options, const std::wstring& text, Storage storage)
{
    bool exact = text.find(L'\xFEFF') == std::wstring::npos;  // the writer drops U+FEFF
    std::string bytes = EncodeText(CodePage(storage), text.data(), text.size(), exact);
    if (!exact && !options.force)
        throw CommandError("the table cannot be written to " + FileName(options) + " in " + StorageName(storage) +
                           " without losing characters (--text utf8 or utf16 keeps them; --force writes anyway)");
    if (storage == Storage::Utf8WithMark) bytes.insert(0, kUtf8Mark);
    if (storage == Storage::Utf16) bytes.insert(0, "\xFF\xFE", 2);
    return bytes;
}

// Writes the table in `storage`, then reads the file again to see that it holds it.
void WriteTable(const SettingsOptions& options, const Table& table, Storage storage)
{
    const std::wstring text = TableText(table, options);
    const std::string bytes = StoredBytes(options, text, storage);
    if (storage == Storage::Utf8) {
        WriteWholeFile(options.path, bytes);  // the library's writer would add a byte order mark
    } else {
        const CSettingFile::TextMode mode = storage == Storage::Ansi    ? CSettingFile::TextAnsi
                                            : storage == Storage::Utf16 ? CSettingFile::TextUtf16
                                                                        : CSettingFile::TextUtf8;
        if (!CSettingFile::WriteFile(options.path.c_str(), text.c_str(), mode))
            throw CommandError("cannot write " + FileName(options));
    }
    if (ReadInput(options.path) != bytes) throw CommandError("cannot write " + FileName(options));
}

StoredFile RequireReadable(const SettingsOptions& options)
{
    RequireFile(options.path);
    StoredFile file = ReadStored(options);
    if (!file.exists) throw CommandError("cannot read " + FileName(options));
    return file;
}

int RunGet(const SettingsOptions& options)
{
    const StoredFile file = RequireReadable(options);
    const Table table = ParseTable(file.text, options);
    const auto found = table.find(options.operands[0]);
    if (found == table.end())
        throw CommandError("no key '" + MessageText(options.operands[0]) + "' in " + FileName(options));
    WriteOutput(MessageText(found->second) + "\n");
    return 0;
}

int RunSet(const SettingsOptions& options)
{
    const std::wstring& key = options.operands[0];
    const std::wstring& value = options.operands[1];
    // The file has no escaping: such an entry would not read back as it was written.
    if (key.find(options.keyValueSeparator) != std::wstring::npos)
        throw CommandError("KEY must not contain the key/value separator");
    if ((key + value).find(options.lineSeparator) != std::wstring::npos)
        throw CommandError("KEY and VALUE must not contain the line separator");
    const StoredFile file = ReadStored(options);
    if (!options.force) RequireKeptWhole(options, file);
    Table table = ParseTable(file.text, options);
    table[key] = value;
    WriteTable(options, table, WriteStorage(options, file.storage, file.exists));
    return 0;
}

int RunDel(const SettingsOptions& options)
{
    const StoredFile file = RequireReadable(options);
    const std::wstring& key = options.operands[0];
    Table table = ParseTable(file.text, options);
    if (!table.count(key)) throw CommandError("no key '" + MessageText(key) + "' in " + FileName(options));
    if (table.size() == 1)
        throw CommandError("'" + MessageText(key) + "' is the last entry of " + FileName(options) +
                           ", and a table without entries is not written back");
    if (!options.force) RequireKeptWhole(options, file);
    table.erase(key);
    WriteTable(options, table, WriteStorage(options, file.storage, true));
    return 0;
}

int RunList(const SettingsOptions& options)
{
    const StoredFile file = RequireReadable(options);
    std::wstring text;
    for (const auto& entry : ParseTable(file.text, options))
        text += entry.first + options.keyValueSeparator + entry.second + L"\n";
    WriteOutput(MessageText(text));
    return 0;
}

int RunSettings(const Arguments& arguments)
{
    const SettingsOptions options = ParseSettingsOptions(arguments);
    if (options.action == L"get") return RunGet(options);
    if (options.action == L"set") return RunSet(options);
    if (options.action == L"del") return RunDel(options);
    // Only list can be left here, as OperandCount has thrown for any other name.
    return RunList(options);
}

}  // namespace

std::vector<Command> SettingsCommands()
{
    return {
        {"settings", "Read or change a key/value settings file",
         "settings FILE get KEY | set KEY VALUE | del KEY | list  [--kv SEP] [--line SEP] [--text MODE] [--force]",
         "get   writes the value of KEY and a line break\n"
         "set   stores VALUE for KEY, creating FILE when missing\n"
         "del   removes KEY (the last entry cannot be removed: an empty table is not written)\n"
         "list  writes every entry, in key order, as KEY SEP VALUE and a line break\n"
         "set and del write the whole table back, in key order, only when it keeps\n"
         "everything FILE held: a file with lines that are no entries (no separator,\n"
         "comments, [sections]), a repeated key, binary content, or text the encoding\n"
         "cannot hold is refused (exit code 1) with the first such line named.\n"
         "  --kv SEP     text between key and value (default \"=\")\n"
         "  --line SEP   text after each entry (default \"\\r\\n\")\n"
         "               Both understand the escapes \\r, \\n, \\t and \\\\.\n"
         "  --text MODE  auto (default): a byte order mark decides, else UTF-8 when the\n"
         "               bytes are UTF-8 (written back without a mark), else the ANSI\n"
         "               code page; a new file is ANSI. ansi, utf8 (with a mark), utf16\n"
         "               or utf8-nodetect: a file without a mark is read so, and the\n"
         "               table is written so.\n"
         "  --force      write the table back even when it loses something",
         "settings app.ini set server 10.0.0.7\n"
         "settings app.ini get server",
         RunSettings},
    };
}

}  // namespace cli
}  // namespace tovrel
