// A console program that the process tests run as their child: it carries out its
// arguments in order, as actions.
//
//   out TEXT      writes TEXT as UTF-8 to standard output      err TEXT   ... to standard error
//   hex HEX       writes the bytes HEX to standard output
//   bytes N       writes N bytes of "0123456789" to standard output, 4,000 at a time
//   zhong N W     writes N times U+4E2D as UTF-8 to standard output, W bytes per write
//   sleep MS      sleeps                                        exit CODE  ends with CODE
//   close         closes standard output and error, and goes on
//   cmdline FILE  writes its command line as UTF-8 into FILE    cwd FILE   ... its current folder
//
// A first argument that is not an action is skipped: a program started with only an
// argument text for its command line sees that text's first word where its name would be.
// Linked statically, so that copies of it run from any folder.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

void WriteAll(HANDLE handle, const char* bytes, size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) ExitProcess(90);
        bytes += written;
        count -= written;
    }
}

void WriteFileText(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ExitProcess(91);
    WriteAll(file, bytes.data(), bytes.size());
    CloseHandle(file);
}

std::string FromHex(const std::wstring& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

bool IsAction(const std::wstring& word)
{
    for (const wchar_t* action : {L"out", L"err", L"hex", L"bytes", L"zhong", L"sleep", L"exit", L"close",
                                  L"cmdline", L"cwd"}) {
        if (word == action) return true;
    }
    return false;
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return 92;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    int i = count > 0 && !IsAction(words[0]) ? 1 : 0;
    auto next = [&]() -> std::wstring { return i < count ? words[i++] : L""; };
    while (i < count) {
        const std::wstring action = next();
        if (action == L"out") {
            const std::string text = Utf8(next());
            WriteAll(out, text.data(), text.size());
        } else if (action == L"err") {
            const std::string text = Utf8(next());
            WriteAll(err, text.data(), text.size());
        } else if (action == L"hex") {
            const std::string bytes = FromHex(next());
            WriteAll(out, bytes.data(), bytes.size());
        } else if (action == L"bytes") {
            unsigned long long left = std::wcstoull(next().c_str(), nullptr, 10);
            // Blocks of 4,000 bytes (a multiple of the pattern): under a loaded Wine server a
            // larger pipe write was once cut short and ended the child ("partial write").
            std::string block(4000, '\0');
            for (size_t b = 0; b < block.size(); ++b) block[b] = static_cast<char>('0' + b % 10);
            while (left > 0) {
                const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
                WriteAll(out, block.data(), n);
                left -= n;
            }
        } else if (action == L"zhong") {
            const unsigned long n = std::wcstoul(next().c_str(), nullptr, 10);
            const unsigned long perWrite = std::wcstoul(next().c_str(), nullptr, 10);
            std::string text;
            for (unsigned long c = 0; c < n; ++c) text += "\xE4\xB8\xAD";
            for (size_t at = 0; at < text.size(); at += perWrite)
                WriteAll(out, text.data() + at, text.size() - at < perWrite ? text.size() - at : perWrite);
        } else if (action == L"sleep") {
            Sleep(std::wcstoul(next().c_str(), nullptr, 10));
        } else if (action == L"exit") {
            ExitProcess(std::wcstoul(next().c_str(), nullptr, 10));
        } else if (action == L"close") {
            CloseHandle(out);
            if (err != out) CloseHandle(err);
        } else if (action == L"cmdline") {
            WriteFileText(next(), Utf8(GetCommandLineW()));
        } else if (action == L"cwd") {
            wchar_t folder[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, folder);
            WriteFileText(next(), Utf8(folder));
        } else {
            return 93;
        }
    }
    LocalFree(words);
    return 0;
}
