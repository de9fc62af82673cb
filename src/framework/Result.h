// The outcome of an internal operation: success, or the Win32 error code of the call that
// failed, kept so that a caller can say why ("access is denied") without asking the
// system again. Exported functions keep their own results (often 1 or 0) and take them
// from this.
#pragma once

#include <windows.h>

namespace tovrel {
namespace framework {

class Result {
public:
    static Result Success() noexcept { return Result(ERROR_SUCCESS); }
    // A failure with `error`; a call that failed without a code counts as ERROR_GEN_FAILURE,
    // so that a failure never reads as success.
    static Result Failure(DWORD error) noexcept { return Result(error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error); }
    // A failure with the calling thread's last error.
    static Result LastError() noexcept { return Failure(::GetLastError()); }

    explicit operator bool() const noexcept { return m_error == ERROR_SUCCESS; }
    // ERROR_SUCCESS for a success, else the failed call's code.
    DWORD Error() const noexcept { return m_error; }
    // 1 for a success, 0 for a failure: the result of the exported functions.
    int AsInt() const noexcept { return m_error == ERROR_SUCCESS ? 1 : 0; }

private:
    explicit Result(DWORD error) noexcept : m_error(error) {}
    DWORD m_error;
};

}  // namespace framework
}  // namespace tovrel
