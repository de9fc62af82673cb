// The WMI client's queries against the same queries made bare on one connection that
// is kept for every call, as the client keeps its own: calls per second of both and
// their ratio. Then the machine code: its first call and a cached call.
#include "Harness.h"

#include "SystemInfo.h"
#include "WMIInfo.h"

#include <windows.h>
#include <wbemidl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using tovrel::bench::BestSeconds;

namespace {

// Calls in one timed run, so that a short call is measured over a longer stretch; CallsPerSecond
// and MachineCode divide it out again.
const int kCalls = 200;
const int kRepetitions = 5;
const double kGoal = 0.8;

// One ROOT\CIMV2 connection, set up as the client sets up its own.
class BareWmi {
public:
    BareWmi()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Leaving here keeps both pointers null, which the destructor tests for.
        if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&m_locator))))
            return;
        // COM expects a BSTR, which carries its length before the text, so a plain literal will
        // not do; the queries in Read need the same.
        BSTR ns = ::SysAllocString(L"ROOT\\CIMV2");
        m_locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_services);
        ::SysFreeString(ns);
        if (m_services)
            ::CoSetProxyBlanket(m_services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
    ~BareWmi()
    {
        // The interfaces must be released before CoUninitialize closes COM on this thread.
        if (m_services) m_services->Release();
        if (m_locator) m_locator->Release();
        ::CoUninitialize();
    }
    // A copy would release the same interfaces a second time.
    BareWmi(const BareWmi&) = delete;
    BareWmi& operator=(const BareWmi&) = delete;

    // The first instance's properties, each read into a variant and cleared.
    int Read(const wchar_t* query, const std::vector<const wchar_t*>& properties)
    {
        BSTR language = ::SysAllocString(L"WQL");
        BSTR text = ::SysAllocString(query);
        IEnumWbemClassObject* enumerator = nullptr;
        int read = 0;
        // With these flags ExecQuery returns before the results are ready, so the wait for the
        // first instance falls in Next, still inside the timed call.
        if (SUCCEEDED(m_services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                            nullptr, &enumerator))) {
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            // Next also reports success when it has no more instances, so only returned == 1
            // proves that `object` was set.
            if (SUCCEEDED(enumerator->Next(WBEM_INFINITE, 1, &object, &returned)) && returned == 1) {
                for (const wchar_t* property : properties) {
                    VARIANT value;
                    ::VariantInit(&value);
                    // The variant is initialized before and cleared after each Get, so the
                    // clearing is valid even when the property could not be read.
                    if (SUCCEEDED(object->Get(property, 0, &value, nullptr, nullptr))) ++read;
                    ::VariantClear(&value);
                }
                object->Release();
            }
            enumerator->Release();
        }
        ::SysFreeString(language);
        ::SysFreeString(text);
        // The number of properties read, 0 when the query failed or had no instance.
        return read;
    }

private:
    IWbemLocator* m_locator = nullptr;
    IWbemServices* m_services = nullptr;
};

// Turns the best time of a run of kCalls calls into a rate: 200 calls in 0.5 s are 400 per second.
double CallsPerSecond(const std::function<void()>& call)
{
    const double seconds = BestSeconds(
        [&call] {
            for (int i = 0; i < kCalls; ++i) call();
        },
        kRepetitions);
    // A time of 0 gives a rate of 0 instead of a division by zero; PrintRow guards its own
    // division the same way.
    return seconds > 0 ? kCalls / seconds : 0;
}

void PrintRow(const char* name, double ours, double peer, double goal)
{
    const double ratio = peer > 0 ? ours / peer : 0;
    if (goal > 0)
        std::printf("%-28s %12.0f %12.0f %8.2f %8.1f  %s\n", name, ours, peer, ratio, goal, ratio >= goal ? "met" : "missed");
    else
        std::printf("%-28s %12.0f %12.0f %8.2f %8s  reference\n", name, ours, peer, ratio, "-");
    std::fflush(stdout);
    tovrel::bench::RecordResult(name, "the bare query on one kept connection", ratio, goal);
}

// The machine code's stored value, put back as it was when the benchmark ends.
class SavedStoredCode {
public:
    SavedStoredCode()
    {
        HKEY key = nullptr;
        m_hadKey = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
        if (!m_hadKey) return;
        DWORD size = 0;
        // The first query passes no buffer and only asks for the size; the second one fetches the
        // data. m_hadValue becomes true only if both succeed, so the destructor never writes back
        // a value that was not read.
        if (::RegQueryValueExW(key, L"USER_GUID", nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_data.resize(size);
            m_hadValue = ::RegQueryValueExW(key, L"USER_GUID", nullptr, &m_type, m_data.data(), &size) == ERROR_SUCCESS;
        }
        ::RegCloseKey(key);
    }
    ~SavedStoredCode()
    {
        // Three cases: if the key could not be opened at the start, it is deleted whole; if the
        // value was read, it is written back with its type and bytes; if the key was there without
        // a readable value, only the value is deleted.
        if (!m_hadKey) {
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
            return;
        }
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (m_hadValue)
            ::RegSetValueExW(key, L"USER_GUID", 0, m_type, m_data.data(), static_cast<DWORD>(m_data.size()));
        else
            ::RegDeleteValueW(key, L"USER_GUID");
        ::RegCloseKey(key);
    }
    // A copy would restore the value a second time, perhaps while the benchmark is still running.
    SavedStoredCode(const SavedStoredCode&) = delete;
    SavedStoredCode& operator=(const SavedStoredCode&) = delete;

private:
    static constexpr const wchar_t* kProductKey = L"SOFTWARE\\qopa";
    bool m_hadKey = false, m_hadValue = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

void MachineCode()
{
    // Declared before the first call, so it sees the registry as it was, and its destructor puts
    // the value back after the last timing.
    const SavedStoredCode saved;
    // One repetition only: with more, the best time could come from a later call instead of the
    // first.
    const double first = BestSeconds([] { CSystemInfo::GetMachineCode(); }, 1);
    // The best run divided by its calls, in seconds for one call: 0.01 s for 200 calls is 50 us.
    const double cached = BestSeconds(
                              [] {
                                  for (int i = 0; i < kCalls; ++i) CSystemInfo::GetMachineCode();
                              },
                              kRepetitions) /
                          kCalls;
    std::printf("Machine code (first call computes it; a cached call reads and checks the stored code)\n");
    std::printf("%-28s %12s\n", "call", "time");
    std::printf("%-28s %9.2f ms\n", "first GetMachineCode", first * 1e3);
    std::printf("%-28s %9.1f us\n", "cached GetMachineCode", cached * 1e6);
    std::printf("%-28s %12.0f\n", "ratio first / cached", cached > 0 ? first / cached : 0);
    std::printf("\n");
}

}  // namespace

int main()
{
    CWMIInfo wmi;
    BareWmi bare;
    std::printf("WMI queries, calls per second (%d calls, best of %d; peer: the bare query on one kept connection)\n",
                kCalls, kRepetitions);
    std::printf("%-28s %12s %12s %8s %8s\n", "case", "ours", "peer", "ratio", "goal");

    CString value;
    PrintRow("GetSingleItemInfo",
             CallsPerSecond([&] { wmi.GetSingleItemInfo(L"Win32_BIOS", L"SerialNumber", value); }),
             CallsPerSecond([&] { bare.Read(L"SELECT * FROM Win32_BIOS", {L"SerialNumber"}); }), kGoal);

    CString names[] = {L"Name", L"NumberOfCores", L"Manufacturer"};
    CString line;
    // Reference only: the group query's own 10 ms pause bounds it against the unpaused query.
    PrintRow("GetGroupItemInfo (3)",
             CallsPerSecond([&] { wmi.GetGroupItemInfo(L"Win32_Processor", names, 3, line); }),
             CallsPerSecond([&] { bare.Read(L"SELECT * FROM Win32_Processor", {L"Name", L"NumberOfCores", L"Manufacturer"}); }),
             0);
    // The group query pauses 10 ms between the query and its first instance; the same
    // bare query with that pause shows what the client adds on top of it.
    PrintRow("GetGroupItemInfo vs paused",
             CallsPerSecond([&] { wmi.GetGroupItemInfo(L"Win32_Processor", names, 3, line); }),
             CallsPerSecond([&] {
                 ::Sleep(10);
                 bare.Read(L"SELECT * FROM Win32_Processor", {L"Name", L"NumberOfCores", L"Manufacturer"});
             }),
             kGoal);
    std::printf("\n");
    MachineCode();
    return 0;
}
