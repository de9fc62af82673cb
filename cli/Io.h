// Input and output for the commands, all in binary mode: bytes pass through unchanged
// (no line-end translation), whatever the streams are attached to. Text for people
// (results and messages) is written in one encoding, UTF-8, whatever the ANSI code
// page; --ansi or TOVREL_OUTPUT=ansi chooses the ANSI code page for old consoles.
#pragma once

#include "framework/Handles.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tovrel {
namespace cli {

// The bytes of the file at `path`, or of standard input when `path` is empty or "-".
// Throws CommandError "cannot read <name>: <reason>".
std::string ReadInput(const std::wstring& path);
// How messages name that input: 'path' in quotes, or "standard input".
std::string InputName(const std::wstring& path);
// Throws CommandError "cannot read <name>: no such file" or ": is a directory" unless
// `path` names an existing file, for the readers that say only that they failed.
void RequireFile(const std::wstring& path);

// A file or standard input read a piece at a time, for inputs of any size.
class InputStream {
public:
    // Throws CommandError "cannot read <name>: <reason>" when the file cannot be opened.
    explicit InputStream(const std::wstring& path);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Appends up to `most` bytes to `bytes`; false at the end of the input.
    bool ReadMore(std::string& bytes, size_t most = 1 << 20);
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
    framework::FileHandle m_file;  // empty: standard input
};

// Replaces the file at `path` with `bytes` in one step (a temporary file beside it
// takes the bytes first), so that a failed write leaves the old file whole. Throws
// CommandError "cannot write <name>: <reason>".
void WriteWholeFile(const std::wstring& path, const std::string& bytes);

// Throws CommandError when the bytes cannot all be written.
void WriteOutput(const std::string& bytes);
// Messages for the user, already in the output encoding (MessageText).
void WriteError(const std::string& text);

// Chooses the output encoding: the ANSI code page when `ansi` or when the environment
// variable TOVREL_OUTPUT is "ansi", else UTF-8. On a console, text is written as UTF-16
// (WriteConsoleW), so that it shows whatever the console's code page.
void SetUpOutput(bool ansi);
// Text for results and messages: UTF-16 in the output encoding.
std::string MessageText(const std::wstring& text);
// The platform's description of an error code, in English where it has it.
std::string SystemErrorText(unsigned long code);

// A status line on standard error while a long operation runs, only when standard error
// is a terminal, or when TOVREL_TERMINAL=1 says that it reaches one through a pipe (as
// scripts/tovrel does); never into a redirected file, never on standard output. It appears
// after half a second, is rewritten a few times a second as "WHAT STATUS, N s" and is
// cleared when the object goes.
class Progress {
public:
    // `status` says how far the work has come; it is called on the progress thread.
    explicit Progress(std::string what, std::function<std::string()> status = nullptr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    void Show();

    const std::string m_what;
    const std::function<std::string()> m_status;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;  // last: started once the members above exist
};

// "12.3 MB": a size for people.
std::string SizeText(unsigned long long bytes);

}  // namespace cli
}  // namespace tovrel
