// Settings: key/value settings files.
#include "Command.h"
#include "Io.h"

#include "SettingFile.h"

namespace tovrel {
namespace cli {

namespace {

// Turns the words of one settings command into a record of options, picks the handler for its
// action, and reads or changes the file through short-lived CSettingFile objects. Each of these is
// made by OpenSettings, so the path, text mode and separators agree between the steps of one
// command. RunSet and RunDel make their change on a temporary object that ends with its statement,
// then open the file again to see what it really holds. Parsing has to come first, because the
// handlers index the operands without counting them. Bad usage is thrown as UsageError before the
// file is touched, and trouble with the file itself as CommandError.
struct SettingsOptions {
    std::wstring path;
    std::wstring action;
    Arguments operands;  // after the action
    // Both separators are kept already unescaped, and ParseSettingsOptions never stores an empty
    // one.
    std::wstring keyValueSeparator = L"=";
    std::wstring lineSeparator = L"\r\n";
    CSettingFile::TextMode textMode = CSettingFile::TextAnsi;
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

CSettingFile::TextMode ParseTextMode(const std::wstring& name)
{
    if (name == L"ansi") return CSettingFile::TextAnsi;
    if (name == L"utf8") return CSettingFile::TextUtf8;
    if (name == L"utf16") return CSettingFile::TextUtf16;
    if (name == L"utf8-nodetect") return CSettingFile::TextUtf8NoDetect;
    throw UsageError("unknown text mode '" + MessageText(name) + "' (use ansi, utf8, utf16 or utf8-nodetect)");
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

// Options may stand before, between or after FILE, the action and its operands, because the
// positional words are collected apart and given their roles only after the loop.
SettingsOptions ParseSettingsOptions(const Arguments& arguments)
{
    SettingsOptions options;
    Arguments positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--kv" || argument == L"--line" || argument == L"--text") {
            if (i + 1 == arguments.size()) throw UsageError(MessageText(argument) + " needs a value");
            // The next word is taken as the value whatever it looks like, so "--kv --line" makes
            // "--line" the separator. Moving the index on keeps the value from being read again as
            // an option or a positional word.
            const std::wstring& value = arguments[++i];
            if (argument == L"--text") {
                options.textMode = ParseTextMode(value);
                continue;
            }
            std::wstring separator = Unescaped(value);
            // An empty separator is found at position 0 of any string, so RunSet would refuse
            // every key.
            if (separator.empty()) throw UsageError(MessageText(argument) + " needs a separator that is not empty");
            (argument == L"--kv" ? options.keyValueSeparator : options.lineSeparator) = separator;
        } else if (argument.size() > 2 && argument.compare(0, 2, L"--") == 0) {  // "-1" may be a value
            throw UsageError("unknown option '" + MessageText(argument) + "'");
        } else {
            positional.push_back(argument);
        }
    }
    // Must come before the two elements are read by index below.
    if (positional.size() < 2) throw UsageError("expected FILE and an action");
    options.path = positional[0];
    options.action = positional[1];
    options.operands.assign(positional.begin() + 2, positional.end());
    // "settings app.ini set server" leaves one operand where set needs two and ends here. After
    // this check the handlers may use operands[0] and, for set, operands[1].
    if (options.operands.size() != OperandCount(options.action))
        throw UsageError("wrong number of arguments for '" + MessageText(options.action) + "'");
    return options;
}

// The object receives pointers into the strings of `options`. In each handler `options` outlives
// the object, and a new caller has to keep it so.
CSettingFile OpenSettings(const SettingsOptions& options, CSettingFile::Mode mode)
{
    return CSettingFile(options.path.c_str(), mode, options.textMode, options.keyValueSeparator.c_str(),
                        options.lineSeparator.c_str());
}

std::string FileName(const SettingsOptions& options) { return "'" + MessageText(options.path) + "'"; }

// Reads the whole file once just to learn whether that works; the text is dropped. Without this
// step an unreadable file could be reported as a missing key.
void RequireReadable(const SettingsOptions& options)
{
    RequireFile(options.path);
    CString text;
    if (!CSettingFile::ReadFile(options.path.c_str(), text, options.textMode))
        throw CommandError("cannot read " + FileName(options));
}

// What the file holds for `key` now; false when it holds no such key.
bool StoredValue(const SettingsOptions& options, const std::wstring& key, CString& value)
{
    CSettingFile stored = OpenSettings(options, CSettingFile::ModeRead);
    const auto& values = stored.GetValues();
    const auto found = values.find(CString(key.c_str()));
    if (found == values.end()) return false;
    // Hands the text over through the caller's variable, since the table that `found` points into
    // does not outlast this function.
    value = found->second;
    return true;
}

int RunGet(const SettingsOptions& options)
{
    RequireReadable(options);
    CString value;
    if (!StoredValue(options, options.operands[0], value))
        throw CommandError("no key '" + MessageText(options.operands[0]) + "' in " + FileName(options));
    WriteOutput(MessageText(value.GetString()) + "\n");
    return 0;
}

// Does not call RequireReadable as the other handlers do, because set may create the file. Its own
// proof of success is the second read at the end.
int RunSet(const SettingsOptions& options)
{
    const std::wstring& key = options.operands[0];
    const std::wstring& value = options.operands[1];
    // The file has no escaping: such an entry would not read back as it was written.
    if (key.find(options.keyValueSeparator) != std::wstring::npos)
        throw CommandError("KEY must not contain the key/value separator");
    // Key and value are searched as one string, so a separator split across the join is refused as
    // well: with "\r\n", a key ending in "\r" and a value starting with "\n". The value may hold
    // the key/value separator, as in a=b, since only the key is tested for that one.
    if ((key + value).find(options.lineSeparator) != std::wstring::npos)
        throw CommandError("KEY and VALUE must not contain the line separator");
    OpenSettings(options, CSettingFile::ModeReadWrite).Set(key.c_str(), value.c_str());  // written back here
    CString stored;
    // The result of the write is taken from the file itself. The value is compared too, because an
    // old value left in place would otherwise pass for success.
    if (!StoredValue(options, key, stored) || stored != value.c_str())
        throw CommandError("cannot write " + FileName(options));
    return 0;
}

int RunDel(const SettingsOptions& options)
{
    RequireReadable(options);
    const std::wstring& key = options.operands[0];
    {
        // Looked at first, so that a failed deletion leaves the file untouched.
        CSettingFile stored = OpenSettings(options, CSettingFile::ModeRead);
        if (!stored.GetValues().count(CString(key.c_str())))
            throw CommandError("no key '" + MessageText(key) + "' in " + FileName(options));
        // The key was found just above, so a table of size 1 holds this key and nothing else.
        if (stored.GetValues().size() == 1)
            throw CommandError("'" + MessageText(key) + "' is the last entry of " + FileName(options) +
                               ", and a table without entries is not written back");
    }
    // The block above has ended and its read-only object with it, so the file is not held by two
    // objects while it is rewritten.
    OpenSettings(options, CSettingFile::ModeReadWrite).Del(key.c_str());  // written back here
    CString stored;
    // Here a key that is still found means failure, the reverse of the test in RunSet.
    if (StoredValue(options, key, stored)) throw CommandError("cannot write " + FileName(options));
    return 0;
}

int RunList(const SettingsOptions& options)
{
    RequireReadable(options);
    CSettingFile settings = OpenSettings(options, CSettingFile::ModeRead);
    std::wstring text;
    for (const auto& entry : settings.GetValues()) {
        text += entry.first.GetString();
        text += options.keyValueSeparator;
        text += entry.second.GetString();
        // Each entry ends with a plain line feed, not with options.lineSeparator, so the listing
        // has the same line ends whatever separates entries in the file. The key/value separator
        // is the chosen one: with "--kv :" an entry prints as server:10.0.0.7.
        text += L"\n";
    }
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

// The help text repeats the defaults of SettingsOptions, the escapes of Unescaped and the names of
// ParseTextMode, so a change to one of those has to be made here too.
std::vector<Command> SettingsCommands()
{
    return {
        {"settings", "Read or change a key/value settings file",
         "settings FILE get KEY | set KEY VALUE | del KEY | list  [--kv SEP] [--line SEP] [--text MODE]",
         "get   writes the value of KEY and a line break\n"
         "set   stores VALUE for KEY, creating FILE when missing\n"
         "del   removes KEY (the last entry cannot be removed: an empty table is not written)\n"
         "list  writes every entry, in key order, as KEY SEP VALUE and a line break\n"
         "  --kv SEP     text between key and value (default \"=\")\n"
         "  --line SEP   text after each entry (default \"\\r\\n\")\n"
         "               Both understand the escapes \\r, \\n, \\t and \\\\.\n"
         "  --text MODE  ansi (default), utf8, utf16 or utf8-nodetect: how the file is\n"
         "               written; reading detects a byte order mark or UTF-16 text\n"
         "               except in utf8-nodetect",
         "settings app.ini set server 10.0.0.7\n"
         "settings app.ini get server",
         RunSettings},
    };
}

}  // namespace cli
}  // namespace tovrel
