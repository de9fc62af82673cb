// Writing a whole file so that it is never left half written.
#pragma once

#include <string>

namespace tovrel {
namespace settings {

// Makes `bytes` the whole content of the file at `path`, creating it when missing. The
// bytes go to a new file beside it, which then takes its place in one step, keeping the
// old file's attributes; on any failure the old file stays as it was. Only where no file
// can be created beside it, or the file has other names (links) that must see the new
// content too, is it written in place. False when the content could not be written (a
// read-only file, or one another program holds open, is not written).
bool ReplaceFileContent(const wchar_t* path, const std::string& bytes);

}  // namespace settings
}  // namespace tovrel
