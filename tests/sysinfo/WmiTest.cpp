// The WMI client against WMI queried directly, its failures and its value texts.
#include "WMIInfo.h"
#include "PrivateAccess.h"
#include "WmiDirect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// "shi" and "fou", the texts of true and false (the tests run with the ANSI code page 936).
const wchar_t kYes[] = L"\x662F";
const wchar_t kNo[] = L"\x5426";

// The text the client gives for a value that WMI returned directly.
std::wstring ExpectedText(const DirectProperty& property)
{
    switch (property.type) {
    case VT_BSTR:
    case VT_ARRAY | VT_BSTR: return property.text;
    case VT_I4:
    case VT_UI4:
    case VT_UI1: return std::to_wstring(property.number);
    case VT_BOOL: return property.number == VARIANT_TRUE ? kYes : kNo;
    default: return std::wstring();
    }
}

// The client's private value conversion, so that every variant type can be fed to it.
TOVREL_PRIVATE_MEMBER(VariantToStringTag, void (CWMIInfo::*)(VARIANT* const, CString&) const, CWMIInfo::VariantToString);

std::wstring Convert(const CWMIInfo& wmi, VARIANT& value, const wchar_t* start = L"")
{
    CString text = start;
    (wmi.*PrivateMember(VariantToStringTag()))(&value, text);
    return text.Str();
}

// A one-dimensional safe array for one test.
class SafeArray {
public:
    SafeArray(VARTYPE type, LONG lower, ULONG count) : m_array(::SafeArrayCreateVector(type, lower, count)) {}
    ~SafeArray() { ::SafeArrayDestroy(m_array); }
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    SAFEARRAY* get() const { return m_array; }
    template <typename T> T* data() const { return static_cast<T*>(m_array->pvData); }

private:
    SAFEARRAY* m_array;
};

VARIANT ArrayVariant(VARTYPE type, SAFEARRAY* array)
{
    VARIANT value;
    ::VariantInit(&value);
    value.vt = static_cast<VARTYPE>(VT_ARRAY | type);
    value.parray = array;
    return value;
}

struct Query {
    const wchar_t* className;
    const wchar_t* property;
};
const Query kQueries[] = {
    {L"Win32_OperatingSystem", L"Caption"},
    {L"Win32_OperatingSystem", L"BuildNumber"},
    {L"Win32_OperatingSystem", L"OSLanguage"},   // a 32-bit number
    {L"Win32_OperatingSystem", L"Primary"},      // a Boolean
    {L"Win32_BIOS", L"SerialNumber"},
    {L"Win32_BIOS", L"Manufacturer"},
    {L"Win32_PhysicalMedia", L"SerialNumber"},
    {L"Win32_NetworkAdapterConfiguration", L"SettingID"},
    {L"Win32_NetworkAdapterConfiguration", L"DHCPEnabled"},
    {L"Win32_NetworkAdapterConfiguration", L"DNSServerSearchOrder"},  // an array of strings
    {L"Win32_Processor", L"Name"},
    {L"Win32_Processor", L"NumberOfCores"},
};

}  // namespace

TEST(WMIInfo, SingleItemsReadAsWmiGivesThem)
{
    CWMIInfo wmi;
    DirectWmi direct;
    ASSERT_TRUE(direct.connected());
    for (const Query& query : kQueries) {
        const DirectProperty expected = direct.Get(query.className, query.property);
        ASSERT_TRUE(expected.found) << query.className << L"." << query.property;
        CString value = L"old";
        EXPECT_EQ(wmi.GetSingleItemInfo(query.className, query.property, value), 1) << query.className;
        EXPECT_EQ(value.Str(), ExpectedText(expected)) << query.className << L"." << query.property;
    }
}

TEST(WMIInfo, BooleansReadAsChineseYesOrNo)
{
    CWMIInfo wmi;
    CString value;
    ASSERT_EQ(wmi.GetSingleItemInfo(L"Win32_OperatingSystem", L"Primary", value), 1);
    EXPECT_EQ(value.Str(), kYes);  // Wine's one operating system is the primary one
}

TEST(WMIInfo, MissingClassesAndPropertiesReadNothing)
{
    CWMIInfo wmi;
    const Query cases[] = {
        {L"Win32_NoSuchClass", L"Name"},
        {L"", L"Name"},
        {L"Win32_BIOS", L"NoSuchProperty"},
        {L"Win32_BIOS", L""},
        {L"Win32_BIOS WHERE Manufacturer = 'no such maker'", L"Manufacturer"},  // no instance
        {L"Win32_BIOS WHERE", L"Manufacturer"},                               // refused by WMI
    };
    for (const Query& c : cases) {
        CString value = L"old";
        EXPECT_EQ(wmi.GetSingleItemInfo(c.className, c.property, value), 0) << c.className << L"." << c.property;
        EXPECT_TRUE(value.IsEmpty()) << c.className;
        CString names[] = {c.property};
        CString line = L"old";
        EXPECT_EQ(wmi.GetGroupItemInfo(c.className, names, 1, line), 0) << c.className;
    }
}

// The class text goes into the query as it is given, conditions included.
TEST(WMIInfo, ClassTextIsQueriedAsGiven)
{
    CWMIInfo wmi;
    DirectWmi direct;
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring thisProcess = L"Win32_Process WHERE ProcessId = " + pid;
    const DirectProperty name = direct.Get(thisProcess.c_str(), L"Name");
    ASSERT_TRUE(name.found);
    ASSERT_EQ(name.text, L"sysinfo_tests.exe");

    CString value;
    EXPECT_EQ(wmi.GetSingleItemInfo(thisProcess.c_str(), L"Name", value), 1);
    EXPECT_EQ(value.Str(), name.text);
    CString names[] = {L"Name", L"ProcessId"};
    CString line;
    EXPECT_EQ(wmi.GetGroupItemInfo(thisProcess.c_str(), names, 2, line), 1);
    EXPECT_EQ(line.Str(), name.text + L"\t" + pid + L"\t\r\n");

    const std::wstring manufacturer = direct.Get(L"Win32_BIOS", L"Manufacturer").text;
    ASSERT_FALSE(manufacturer.empty());
    EXPECT_EQ(wmi.GetSingleItemInfo(L"Win32_BIOS WHERE Manufacturer <> ''", L"Manufacturer", value), 1);
    EXPECT_EQ(value.Str(), manufacturer);
}

TEST(WMIInfo, GroupLinesSkipMissingPropertiesAndKeepNullOnes)
{
    CWMIInfo wmi;
    DirectWmi direct;
    const std::wstring manufacturer = direct.Get(L"Win32_BIOS", L"Manufacturer").text;
    const std::wstring name = direct.Get(L"Win32_BIOS", L"Name").text;
    ASSERT_EQ(direct.Get(L"Win32_BIOS", L"CurrentLanguage").type, VT_NULL);

    CString missing[] = {L"Manufacturer", L"NoSuchProperty", L"Name"};
    CString line;
    EXPECT_EQ(wmi.GetGroupItemInfo(L"Win32_BIOS", missing, 3, line), 1);
    EXPECT_EQ(line.Str(), manufacturer + L"\t" + name + L"\t\r\n");

    CString null[] = {L"Manufacturer", L"CurrentLanguage", L"Name"};
    EXPECT_EQ(wmi.GetGroupItemInfo(L"Win32_BIOS", null, 3, line), 1);
    EXPECT_EQ(line.Str(), manufacturer + L"\t\t" + name + L"\t\r\n");

    CString none[] = {L"NoSuchProperty"};
    EXPECT_EQ(wmi.GetGroupItemInfo(L"Win32_BIOS", none, 1, line), 0);
    EXPECT_EQ(line.Str(), L"\r\n");
    EXPECT_EQ(wmi.GetGroupItemInfo(L"Win32_BIOS", missing, 0, line), 0);
    EXPECT_EQ(line.Str(), L"\r\n");
    EXPECT_EQ(wmi.GetGroupItemInfo(L"Win32_BIOS", nullptr, 3, line), 0);
    EXPECT_EQ(line.Str(), L"\r\n");
}

TEST(WMIInfo, SeveralClientsAndCopiesOnOneThread)
{
    CString first, second;
    {
        CWMIInfo one;
        CWMIInfo two;  // COM started again; setting the security again fails harmlessly
        EXPECT_EQ(one.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", first), 1);
        EXPECT_EQ(two.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", second), 1);
        EXPECT_EQ(first, second);
        {
            CWMIInfo copy;
            copy = one;  // shares one's connection, with references of its own
            copy = copy;
            EXPECT_EQ(copy.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", second), 1);
        }
        EXPECT_EQ(one.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", second), 1);
        EXPECT_EQ(first, second);
    }
    CWMIInfo again;
    EXPECT_EQ(again.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", second), 1);
    EXPECT_EQ(first, second);
}

namespace {

// The client's four interface pointers, in order: enumerator, object, services, locator.
struct WmiMembers {
    IUnknown* enumerator;
    IUnknown* object;
    IUnknown* services;
    IUnknown* locator;
};
WmiMembers MembersOf(const CWMIInfo& wmi)
{
    WmiMembers members;
    std::memcpy(&members, &wmi, sizeof members);
    return members;
}
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

CString Manufacturer(CWMIInfo& wmi)
{
    CString value;
    return wmi.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", value) ? value : CString(L"(failed)");
}

}  // namespace

// A copy takes a reference of its own to the connection, so that either object may go
// first and the other still queries.
TEST(WMIInfo, CopiesCountTheirReferences)
{
    CWMIInfo original;
    const WmiMembers shared = MembersOf(original);
    ASSERT_NE(shared.services, nullptr);
    ASSERT_NE(shared.locator, nullptr);
    const CString expected = Manufacturer(original);
    ASSERT_NE(expected, L"(failed)");
    const ULONG services = References(shared.services), locator = References(shared.locator);
    {
        CWMIInfo copied(original);
        EXPECT_EQ(MembersOf(copied).services, shared.services);
        EXPECT_EQ(MembersOf(copied).locator, shared.locator);
        EXPECT_EQ(References(shared.services), services + 1);
        EXPECT_EQ(References(shared.locator), locator + 1);
        CWMIInfo second(copied);
        EXPECT_EQ(References(shared.services), services + 2);
        EXPECT_EQ(Manufacturer(second), expected);
        EXPECT_EQ(Manufacturer(copied), expected);
    }
    EXPECT_EQ(References(shared.services), services);
    EXPECT_EQ(References(shared.locator), locator);
    EXPECT_EQ(Manufacturer(original), expected);

    // The original destroyed first.
    CWMIInfo* first = new CWMIInfo;
    CWMIInfo survivor(*first);
    delete first;
    EXPECT_EQ(Manufacturer(survivor), expected);
}

// Every object, copies included, ends only the COM start it made: on a thread whose
// caller started COM, the caller's start is still there afterwards; on a thread without
// COM, none is left behind.
TEST(WMIInfo, CopiesEndOnlyTheirOwnComStart)
{
    HRESULT callersStart = E_FAIL, afterwards = E_FAIL;
    CString read;
    std::thread([&] {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        {
            CWMIInfo* made = new CWMIInfo;
            CWMIInfo copied(*made);
            CWMIInfo assigned;
            assigned = copied;
            delete made;
            read = Manufacturer(copied);
        }
        callersStart = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(callersStart)) ::CoUninitialize();
        ::CoUninitialize();
    }).join();
    EXPECT_EQ(callersStart, S_FALSE);  // still started by the caller
    EXPECT_NE(read, L"(failed)");

    std::thread([&] {
        {
            CWMIInfo made;
            CWMIInfo copied(made);
            CWMIInfo again(copied);
            read = Manufacturer(again);
        }
        afterwards = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards)) ::CoUninitialize();
    }).join();
    EXPECT_EQ(afterwards, S_OK);  // nothing left started
    EXPECT_NE(read, L"(failed)");
}

TEST(WMIInfo, AThreadInTheSingleThreadedApartmentKeepsIt)
{
    std::thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            CWMIInfo wmi;  // joins the apartment the thread is in
            CString value;
            wmi.GetSingleItemInfo(L"Win32_BIOS", L"Manufacturer", value);
        }
        // The client did not end COM for this thread: it is still single-threaded.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        ::CoUninitialize();
    }).join();
}

TEST(WMIInfo, ValueTexts)
{
    CWMIInfo wmi;
    VARIANT value;
    ::VariantInit(&value);

    value.vt = VT_UI4;
    value.ulVal = 4294967295u;
    EXPECT_EQ(Convert(wmi, value), L"-1");
    value.vt = VT_I4;
    value.lVal = -42;
    EXPECT_EQ(Convert(wmi, value), L"-42");
    value.vt = VT_UI1;
    value.bVal = 200;
    EXPECT_EQ(Convert(wmi, value), L"200");
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    EXPECT_EQ(Convert(wmi, value), kYes);
    value.boolVal = 1;  // only VARIANT_TRUE is true
    EXPECT_EQ(Convert(wmi, value), kNo);
    value.boolVal = VARIANT_FALSE;
    EXPECT_EQ(Convert(wmi, value), kNo);

    // Types without a text leave the text as it was.
    for (VARTYPE type : {VT_EMPTY, VT_NULL, VT_I2, VT_R8, VT_DATE, VT_I8}) {
        value.vt = type;
        value.llVal = 7;
        EXPECT_EQ(Convert(wmi, value, L"kept"), L"kept") << type;
    }
    CString text = L"kept";
    (wmi.*PrivateMember(VariantToStringTag()))(nullptr, text);
    EXPECT_EQ(text, L"kept");

    BSTR string = ::SysAllocString(L"abc");
    value.vt = VT_BSTR;
    value.bstrVal = string;
    EXPECT_EQ(Convert(wmi, value, L"old"), L"abc");
    ::SysFreeString(string);
}

TEST(WMIInfo, ArrayTexts)
{
    CWMIInfo wmi;

    // An integer array: the bytes at offsets lower..upper of its data, appended.
    SafeArray numbers(VT_I4, 0, 3);
    numbers.data<LONG>()[0] = 0x04030201;
    numbers.data<LONG>()[1] = 0x7F6E5D4C;
    VARIANT value = ArrayVariant(VT_I4, numbers.get());
    EXPECT_EQ(Convert(wmi, value, L"x"), L"x010203");

    // The upper bound is capped at 519: 520 bytes of a 2000-byte array.
    SafeArray large(VT_I4, 0, 600);
    for (int i = 0; i < 600; ++i) large.data<LONG>()[i] = 0x11111111 * (i % 15);
    value = ArrayVariant(VT_I4, large.get());
    const std::wstring digits = Convert(wmi, value);
    ASSERT_EQ(digits.size(), 1040u);
    EXPECT_EQ(digits.substr(0, 16), L"0000000011111111");

    // A lower bound beyond the data: only offsets inside the data are read.
    SafeArray shifted(VT_I4, 10, 2);
    shifted.data<LONG>()[0] = 0x44332211;
    shifted.data<LONG>()[1] = 0x88776655;
    value = ArrayVariant(VT_I4, shifted.get());
    EXPECT_EQ(Convert(wmi, value), L"");
    SafeArray negative(VT_I4, -2, 4);
    negative.data<LONG>()[0] = 0x44332211;
    value = ArrayVariant(VT_I4, negative.get());
    EXPECT_EQ(Convert(wmi, value), L"1122");  // offsets -2..1: the two before the data are not read

    // A string array: its first string.
    SafeArray strings(VT_BSTR, 0, 2);
    strings.data<BSTR>()[0] = ::SysAllocString(L"first");
    strings.data<BSTR>()[1] = ::SysAllocString(L"second");
    value = ArrayVariant(VT_BSTR, strings.get());
    EXPECT_EQ(Convert(wmi, value, L"old"), L"first");
    SafeArray empty(VT_BSTR, 0, 0);
    value = ArrayVariant(VT_BSTR, empty.get());
    EXPECT_EQ(Convert(wmi, value, L"old"), L"old");
}
