// Whole-stream input and output for the commands, all in binary mode: bytes pass
// through unchanged (no line-end translation), whatever the streams are attached to.
#pragma once

#include <string>

namespace tovrel {
namespace cli {

// The bytes of the file at `path`, or of standard input when `path` is empty or "-".
// Throws CommandError "cannot read <name>: <reason>".
std::string ReadInput(const std::wstring& path);
// How messages name that input: 'path' in quotes, or "standard input".
std::string InputName(const std::wstring& path);

// Throws CommandError when the bytes cannot all be written.
void WriteOutput(const std::string& bytes);
// Messages for the user; text in the ANSI code page.
void WriteError(const std::string& text);

// Text for messages: UTF-16 in the ANSI code page.
std::string MessageText(const std::wstring& text);

}  // namespace cli
}  // namespace tovrel
