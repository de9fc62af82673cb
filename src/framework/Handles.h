// Owners of platform handles, keys and COM references: each releases what it holds
// exactly once, when it goes out of scope or is reset, so that every path out of an
// operation releases everything the operation acquired.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <type_traits>
#include <utility>

namespace tovrel {
namespace framework {

namespace handle_traits {

// Whether Traits says itself which values hold nothing (IsValid).
template <typename Traits, typename = void>
struct HasIsValid : std::false_type {};
template <typename Traits>
struct HasIsValid<Traits, decltype(void(Traits::IsValid(Traits::Invalid())))> : std::true_type {};

}  // namespace handle_traits

// Owns one handle described by Traits: `Handle`, the type; `Invalid()`, the value an
// empty owner holds; `Close(handle)`, the release call; and, where more than one value
// holds nothing, `IsValid(handle)` (else every value but Invalid() is a handle).
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return IsValid(handle_); }

    // Gives the handle up without closing it.
    Handle release() noexcept
    {
        Handle handle = handle_;
        handle_ = Traits::Invalid();
        return handle;
    }
    void reset(Handle handle = Traits::Invalid()) noexcept
    {
        Handle old = handle_;
        handle_ = handle;
        if (IsValid(old)) Traits::Close(old);
    }
    // For an out-parameter: closes what is held and returns the slot to fill.
    Handle* put() noexcept
    {
        reset();
        return &handle_;
    }

private:
    static bool IsValid(Handle handle) noexcept
    {
        if constexpr (handle_traits::HasIsValid<Traits>::value) return Traits::IsValid(handle);
        else return handle != Traits::Invalid();
    }

    Handle handle_ = Traits::Invalid();
};

namespace handle_traits {

// Kernel handles, closed with CloseHandle: both NULL and INVALID_HANDLE_VALUE hold
// nothing, since the calls that make them fail with either (OpenProcess and CreateEvent
// with NULL, CreateFile and CreateToolhelp32Snapshot with INVALID_HANDLE_VALUE), so an
// owner given a failed call's result closes nothing and tests false whichever owner it
// is. (The pseudo handle of GetCurrentProcess() is INVALID_HANDLE_VALUE too, and needs
// no closing.)
struct KernelEmptyValues {
    static bool IsValid(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

// Processes, threads, events, mutexes, mappings: empty as NULL.
struct Kernel : KernelEmptyValues {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};
// Files, pipes and tool-help snapshots: empty as INVALID_HANDLE_VALUE.
struct File : KernelEmptyValues {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};
struct Find {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { ::FindClose(handle); }
};
struct RegistryKey {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::RegCloseKey(handle); }
};
struct Service {
    using Handle = SC_HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::CloseServiceHandle(handle); }
};
struct MappedView {
    using Handle = void*;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle view) noexcept { ::UnmapViewOfFile(view); }
};
struct Module {
    using Handle = HMODULE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle module) noexcept { ::FreeLibrary(module); }
};
struct LocalMemory {
    using Handle = HLOCAL;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle memory) noexcept { ::LocalFree(memory); }
};
// Global memory blocks, such as those handed to the clipboard (release() once handed over).
struct GlobalMemory {
    using Handle = HGLOBAL;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle memory) noexcept { ::GlobalFree(memory); }
};
// Windows made by this thread, destroyed with it (link user32).
struct Window {
    using Handle = HWND;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle window) noexcept { ::DestroyWindow(window); }
};
// COM strings (link oleaut32).
struct SysString {
    using Handle = BSTR;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle text) noexcept { ::SysFreeString(text); }
};
// C runtime streams; a caller that must see the result of fclose releases and closes itself.
struct Stream {
    using Handle = FILE*;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle stream) noexcept { ::fclose(stream); }
};

}  // namespace handle_traits

using KernelHandle = UniqueHandle<handle_traits::Kernel>;
using FileHandle = UniqueHandle<handle_traits::File>;
using FindHandle = UniqueHandle<handle_traits::Find>;
using RegistryKey = UniqueHandle<handle_traits::RegistryKey>;
using ServiceHandle = UniqueHandle<handle_traits::Service>;
using MappedView = UniqueHandle<handle_traits::MappedView>;
using ModuleHandle = UniqueHandle<handle_traits::Module>;
using LocalMemory = UniqueHandle<handle_traits::LocalMemory>;
using GlobalMemory = UniqueHandle<handle_traits::GlobalMemory>;
using WindowHandle = UniqueHandle<handle_traits::Window>;
using SysString = UniqueHandle<handle_traits::SysString>;
using StreamHandle = UniqueHandle<handle_traits::Stream>;

// One counted reference to a COM object: copies add a reference, every owner
// releases its own.
template <typename Interface>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_)
    {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    Interface* get() const noexcept { return pointer_; }
    Interface* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    void reset() noexcept
    {
        if (pointer_) {
            Interface* old = pointer_;
            pointer_ = nullptr;
            old->Release();
        }
    }
    // For an out-parameter that receives a new reference.
    Interface** put() noexcept
    {
        reset();
        return &pointer_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    Interface* pointer_ = nullptr;
};

// COM started on this thread for the life of the object, and ended only if this
// start succeeded (a thread already in another apartment keeps it).
class ComApartment {
public:
    explicit ComApartment(DWORD model) noexcept : result_(::CoInitializeEx(nullptr, model)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const noexcept { return result_; }
    bool started() const noexcept { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

}  // namespace framework
}  // namespace tovrel
