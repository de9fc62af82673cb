#include "Io.h"

#include "Command.h"
#include "Encoding.h"
#include "TextFunctions.h"
#include "framework/Handles.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovrel {
namespace cli {

namespace {

using framework::FileHandle;

[[noreturn]] void ThrowReadError(const std::wstring& path, const std::string& reason)
{
    throw CommandError("cannot read " + InputName(path) + ": " + reason);
}

std::string ReadFileBytes(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        ThrowReadError(path, "is a directory");
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowReadError(path, SystemErrorText(GetLastError()));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) ThrowReadError(path, SystemErrorText(GetLastError()));
    if (size.QuadPart > INT_MAX) ThrowReadError(path, "file too large");

    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), &bytes[done], static_cast<DWORD>(bytes.size() - done), &read, nullptr))
            ThrowReadError(path, SystemErrorText(GetLastError()));
        if (read == 0) break;  // the file shrank while being read
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

std::string ReadStandardInput()
{
    _setmode(_fileno(stdin), _O_BINARY);
    std::string bytes;
    char chunk[64 * 1024];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, read);
    // fread returns 0 at the end of input and on an error alike, so the stream is asked which it
    // was. The empty path makes the message say "standard input".
    if (std::ferror(stdin)) ThrowReadError(std::wstring(), "read error");
    return bytes;
}

bool IsStandardInput(const std::wstring& path) { return path.empty() || path == L"-"; }

// A console, not a file, a pipe or the NUL device (which is a character device too).
bool IsTerminal(HANDLE handle)
{
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode);
}

bool g_ansiOutput = false;

// Bytes for a console: as text in the output encoding, written as UTF-16 so that no
// console code page stands between. A character cut between two writes waits in `pending`.
bool WriteToConsole(HANDLE console, std::string& pending, const char* bytes, size_t size)
{
    pending.append(bytes, size);
    const unsigned codePage = g_ansiOutput ? GetACP() : kCodePageUtf8;
    const size_t whole = WholeCharacters(codePage, pending.data(), pending.size());
    bool exact = true;
    const std::wstring text = DecodeBytes(codePage, pending.data(), whole, exact);
    pending.erase(0, whole);
    for (size_t done = 0; done < text.size();) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(text.size() - done < 4096 ? text.size() - done : 4096);
        if (!WriteConsoleW(console, text.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool IsTerminalByName()
{
    const char* value = std::getenv("TOVREL_TERMINAL");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

// The system's description of an error code, in English where the system has it.
std::string SystemErrorText(unsigned long code)
{
    framework::LocalMemory buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    if (length == 0)
        length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    if (length == 0) return "error " + std::to_string(code);
    std::wstring message(static_cast<const wchar_t*>(buffer.get()), length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L'.'))
        message.pop_back();
    return MessageText(message);
}

void SetUpOutput(bool ansi)
{
    const char* value = std::getenv("TOVREL_OUTPUT");
    g_ansiOutput = ansi || (value && _stricmp(value, "ansi") == 0);
}

std::string MessageText(const std::wstring& text) { return g_ansiOutput ? UnicodeToANSI(text) : UnicodeToUTF8(text); }

InputStream::InputStream(const std::wstring& path) : m_path(path)
{
    if (IsStandardInput(path)) {
        _setmode(_fileno(stdin), _O_BINARY);
        return;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        ThrowReadError(path, "is a directory");
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowReadError(path, SystemErrorText(GetLastError()));
    m_file = std::move(file);
}

InputStream::~InputStream() = default;

bool InputStream::ReadMore(std::string& bytes, size_t most)
{
    const size_t start = bytes.size();
    bytes.resize(start + most);
    size_t read = 0;
    if (m_file) {
        DWORD got = 0;
        if (!ReadFile(m_file.get(), &bytes[start], static_cast<DWORD>(most), &got, nullptr))
            ThrowReadError(m_path, SystemErrorText(GetLastError()));
        read = got;
    } else {
        read = std::fread(&bytes[start], 1, most, stdin);
        if (read == 0 && std::ferror(stdin)) ThrowReadError(m_path, "read error");
    }
    bytes.resize(start + read);
    return read > 0;
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    const std::wstring temporary = path + L".tovrel.tmp";
    const auto fail = [&](DWORD code) {
        DeleteFileW(temporary.c_str());
        throw CommandError("cannot write '" + MessageText(path) + "': " + SystemErrorText(code));
    };
    {
        FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw CommandError("cannot write '" + MessageText(path) + "': " + SystemErrorText(GetLastError()));
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(bytes.size() - done < (1u << 20) ? bytes.size() - done : 1u << 20);
            if (!WriteFile(file.get(), bytes.data() + done, piece, &written, nullptr) || written == 0) {
                const DWORD code = GetLastError();
                file.reset();
                fail(code);
            }
            done += written;
        }
        if (!FlushFileBuffers(file.get())) {
            const DWORD code = GetLastError();
            file.reset();
            fail(code);
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(GetLastError());
}

std::string ReadInput(const std::wstring& path)
{
    return IsStandardInput(path) ? ReadStandardInput() : ReadFileBytes(path);
}

void RequireFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) ThrowReadError(path, "no such file");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) ThrowReadError(path, "is a directory");
}

std::string InputName(const std::wstring& path)
{
    return IsStandardInput(path) ? "standard input" : "'" + MessageText(path) + "'";
}

void WriteOutput(const std::string& bytes)
{
    static std::string pending;
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsTerminal(console)) {
        if (!WriteToConsole(console, pending, bytes.data(), bytes.size()))
            throw CommandError("cannot write standard output");
        return;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw CommandError("cannot write standard output");
}

void WriteError(const std::string& text)
{
    static std::string pending;
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (IsTerminal(console)) {
        WriteToConsole(console, pending, text.data(), text.size());
        return;
    }
    _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

Progress::Progress(std::string what, std::function<std::string()> status)
    : m_what(std::move(what)), m_status(std::move(status))
{
    if (IsTerminal(GetStdHandle(STD_ERROR_HANDLE)) || IsTerminalByName()) m_thread = std::thread([this] { Show(); });
}

Progress::~Progress()
{
    if (!m_thread.joinable()) return;
    {
        // Setting the flag under the mutex keeps the wake-up from falling between Show's test of
        // the flag and its sleep, where it would be lost until the next timeout.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Progress::Show()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_done; })) return;
    size_t shown = 0;  // the length of the line on the terminal
    do {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        std::string line = m_what;
        if (m_status) line += " " + m_status();
        line += ", " + std::to_string(seconds) + " s";
        const size_t length = line.size();
        // Spaces cover the rest of a longer previous line: 17 characters after 20 get three.
        // `shown` then keeps the bare length, as the tail is already blank.
        if (length < shown) line.append(shown - length, ' ');
        WriteError("\r" + line);
        shown = length;
    } while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_done; }));
    WriteError("\r" + std::string(shown, ' ') + "\r");
}

std::string SizeText(unsigned long long bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    // Division stops at TB however large the size is: 1536 gives "1.5 KB", while 1023 stays "1023
    // bytes".
    while (size >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", size, units[unit]);
    return text;
}

}  // namespace cli
}  // namespace tovrel
