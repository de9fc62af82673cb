// Whole-stream input and output for the commands, all in binary mode: bytes pass
// through unchanged (no line-end translation), whatever the streams are attached to.
#pragma once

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

// Throws CommandError when the bytes cannot all be written.
void WriteOutput(const std::string& bytes);
// Messages for the user; text in the ANSI code page.
void WriteError(const std::string& text);

// Text for messages: UTF-16 in the ANSI code page.
std::string MessageText(const std::wstring& text);

// A status line on standard error while a long operation runs, only when standard error
// is a terminal (never into a redirected file, never on standard output). It appears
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
