// Owners of platform handles, keys and COM references: each releases what it holds
// exactly once, when it goes out of scope or is reset, so that every path out of an
// operation releases everything the operation acquired.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <utility>

namespace tovrel {
namespace framework {

// Owns one handle described by Traits: `Handle`, the type; `Invalid()`, the value that
// holds nothing; `Close(handle)`, the release call.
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
    explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }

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
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    // For an out-parameter: closes what is held and returns the slot to fill.
    Handle* put() noexcept
    {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::Invalid();
};

namespace handle_traits {

// Kernel objects whose "nothing" is NULL: processes, threads, events, mutexes, mappings.
struct Kernel {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};
// Files, pipes and tool-help snapshots, whose "nothing" is INVALID_HANDLE_VALUE.
struct File {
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
