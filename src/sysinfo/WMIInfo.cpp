// The WMI query client: one connection to "ROOT\CIMV2" per object, queries that read
// the first instance of a class, and the text forms of property values.
#include "WMIInfo.h"

#include "framework/Handles.h"

#include <comdef.h>
#include <wbemidl.h>

namespace {

using tovrel::framework::SysString;

// The texts of a true and a false Boolean: "shi" and "fou" in code page 936.
const char kYesGbk[] = "\xCA\xC7";
const char kNoGbk[] = "\xB7\xF1";
// Byte offsets of an integer array that are turned into text end here.
const LONG kLastArrayByte = 519;
// Fetching every query's first instance waits for it as long as it takes.
const long kInfinite = static_cast<long>(WBEM_INFINITE);

// WMI takes its strings as BSTRs, which carry a length prefix, so a plain wide literal cannot be
// passed directly. SysAllocString returns null when memory runs out; throwing here means the
// callers need no check of their own.
SysString MakeSysString(const wchar_t* text)
{
    SysString result(::SysAllocString(text));
    if (!result) throw _com_error(E_OUTOFMEMORY);
    return result;
}

// Gives back one reference and nulls the caller's pointer, so a second call on it does nothing and
// returns 0. Otherwise the result is the count that Release reported.
template <typename Interface> ULONG ReleaseAndClear(Interface*& pointer)
{
    ULONG count = 0;
    if (pointer) {
        count = pointer->Release();
        pointer = nullptr;
    }
    return count;
}

template <typename Interface> void CopyReference(Interface*& target, Interface* source)
{
    // AddRef comes before the release: if both pointers name the same object and `target` holds
    // its last reference, releasing first would destroy it. A null `source` just clears `target`.
    if (source) source->AddRef();
    ReleaseAndClear(target);
    target = source;
}

// The enumerator and the object of one query exist only while it runs.
class QueryScope {
public:
    // Holds references to the caller's pointers, not their values, so it can be set up while they
    // are still null and later releases whatever the query stored in them.
    QueryScope(IEnumWbemClassObject*& enumerator, IWbemClassObject*& object) : m_enumerator(enumerator), m_object(object) {}
    ~QueryScope()
    {
        ReleaseAndClear(m_enumerator);
        ReleaseAndClear(m_object);
    }
    // A copy that ended first would release the enumerator and object while the query still used
    // them.
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    IEnumWbemClassObject*& m_enumerator;
    IWbemClassObject*& m_object;
};

// "SELECT * FROM " and the class text as given, in WQL, into `enumerator`; false when
// WMI refuses it. The text may go on after the class name ("Win32_Process WHERE ..."):
// the query only reads, in the caller's own process.
bool RunClassQuery(IWbemServices* services, const CString& className, IEnumWbemClassObject*& enumerator)
{
    if (!services) return false;
    const SysString language = MakeSysString(L"WQL");
    const SysString query = MakeSysString((CString(L"SELECT * FROM ") + className).GetString());
    const HRESULT result = services->ExecQuery(language.get(), query.get(),
                                               WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator);
    return SUCCEEDED(result) && enumerator;
}

bool FetchFirstInstance(IEnumWbemClassObject* enumerator, IWbemClassObject*& object)
{
    ULONG returned = 0;
    // Next also reports success (WBEM_S_FALSE) when it delivers fewer objects than asked for. For
    // a class without instances the result is a success with `returned` at 0, so the count must be
    // tested too.
    const HRESULT result = enumerator->Next(kInfinite, 1, &object, &returned);
    return SUCCEEDED(result) && returned == 1 && object;
}

// Owns the value that a property read stores in it: VariantClear frees a string or array inside.
// It cannot be copied, since two owners would free the same contents.
class ScopedVariant {
public:
    ScopedVariant() { ::VariantInit(&m_value); }
    ~ScopedVariant() { ::VariantClear(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* get() { return &m_value; }

private:
    VARIANT m_value;
};

// Reads one property of `object`; false when the class has no such property.
bool ReadProperty(IWbemClassObject* object, const CString& name, ScopedVariant& value)
{
    const SysString property = MakeSysString(name.GetString());
    return SUCCEEDED(object->Get(property.get(), 0, value.get(), nullptr, nullptr));
}

// Direct access to a safe array's elements for one scope.
class ArrayData {
public:
    explicit ArrayData(SAFEARRAY* array) : m_array(array)
    {
        // `m_data` is non-null only after a successful lock, and the destructor unlocks on that
        // condition, which keeps the lock count balanced. A null array simply yields null data.
        if (m_array && FAILED(::SafeArrayAccessData(m_array, &m_data))) m_data = nullptr;
    }
    ~ArrayData()
    {
        if (m_data) ::SafeArrayUnaccessData(m_array);
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    void* get() const { return m_data; }

private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// Dimensions are numbered from 1, and only the first one is looked at. Success promises lower <=
// upper, so callers may count on at least one element in it.
bool ArrayBounds(SAFEARRAY* array, LONG& lower, LONG& upper)
{
    return array && ::SafeArrayGetDim(array) >= 1 && SUCCEEDED(::SafeArrayGetLBound(array, 1, &lower)) &&
           SUCCEEDED(::SafeArrayGetUBound(array, 1, &upper)) && lower <= upper;
}

// The bytes of an integer array at offsets lower..upper (upper capped), as hex digits;
// offsets outside the array's data are not read.
void AppendArrayBytes(SAFEARRAY* array, CString& text)
{
    LONG lower = 0, upper = 0;
    if (!ArrayBounds(array, lower, upper)) return;
    const ArrayData data(array);
    if (!data.get()) return;
    const auto* bytes = static_cast<const unsigned char*>(data.get());
    // Computed in 64 bits so that extreme bounds cannot overflow. Bounds 0..3 with four-byte
    // elements give 4 * 4 = 16 bytes.
    const LONGLONG size = (static_cast<LONGLONG>(upper) - lower + 1) * static_cast<LONGLONG>(::SafeArrayGetElemsize(array));
    if (upper > kLastArrayByte) upper = kLastArrayByte;
    // The test against `size` is needed because the bounds need not start at 0: bounds 10..11 with
    // four-byte elements hold 8 bytes, so offset 10 is already past the data and no digits are
    // added.
    for (LONG i = lower < 0 ? 0 : lower; i <= upper && i < size; ++i) text.AppendFormat(L"%02X", bytes[i]);
}

void SetFirstArrayString(SAFEARRAY* array, CString& text)
{
    LONG lower = 0, upper = 0;
    if (!ArrayBounds(array, lower, upper)) return;
    const ArrayData data(array);
    // Index 0 of the raw data is the element at the lower bound, whatever number that bound has.
    if (data.get()) text = static_cast<const BSTR*>(data.get())[0];
}

}  // namespace

// The pointers start as null so that ReleaseWmi can run after a failure at any step. InitWmi's
// result is not kept: if connecting failed, `m_services` is still null and RunClassQuery turns
// each query down.
CWMIInfo::CWMIInfo() : m_enumerator(nullptr), m_object(nullptr), m_services(nullptr), m_locator(nullptr), m_comStarted(false)
{
    InitWmi();
}

CWMIInfo::CWMIInfo(const CWMIInfo& other)
    : m_enumerator(nullptr), m_object(nullptr), m_services(nullptr), m_locator(nullptr), m_comStarted(false)
{
    // A start of its own keeps COM up on this thread while the copy holds its references,
    // whichever of the two objects goes first.
    m_comStarted = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    *this = other;
}

CWMIInfo::~CWMIInfo() { ReleaseWmi(); }

// Both objects then share the same interfaces, each with its own references. `m_comStarted` is
// left alone, because each object must balance just its own CoInitializeEx.
CWMIInfo& CWMIInfo::operator=(const CWMIInfo& other)
{
    if (this != &other) {
        CopyReference(m_enumerator, other.m_enumerator);
        CopyReference(m_object, other.m_object);
        CopyReference(m_services, other.m_services);
        CopyReference(m_locator, other.m_locator);
    }
    return *this;
}

long CWMIInfo::InitWmi()
{
    const HRESULT started = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means that this thread already runs COM in another apartment type. COM is
    // usable then, but this call added no reference, so `m_comStarted` stays false and ReleaseWmi
    // must not uninitialize. S_FALSE, for COM already started in the same mode, does need the
    // matching call.
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) return started;
    m_comStarted = SUCCEEDED(started);

    // A process sets its security once; later calls fail without effect.
    ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                           EOAC_NONE, nullptr);

    HRESULT result = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                        reinterpret_cast<void**>(&m_locator));
    if (FAILED(result)) return result;

    const SysString ns = MakeSysString(L"ROOT\\CIMV2");
    // Null user and password connect as the current user.
    result = m_locator->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_services);
    if (FAILED(result)) return result;

    // Sets the security of calls through this proxy, so that WMI can act under the caller's
    // identity when it answers them.
    return ::CoSetProxyBlanket(m_services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

// Interfaces go before CoUninitialize, which may unload the code behind them. The result is the
// count from the last pointer that was not null, or 0 if all were.
long CWMIInfo::ReleaseWmi()
{
    ULONG count = 0;
    if (m_services) count = ReleaseAndClear(m_services);
    if (m_locator) count = ReleaseAndClear(m_locator);
    if (m_enumerator) count = ReleaseAndClear(m_enumerator);
    if (m_object) count = ReleaseAndClear(m_object);
    if (m_comStarted) {
        // Cleared so that calling this again, as the destructor does, cannot uninitialize COM
        // twice.
        m_comStarted = false;
        ::CoUninitialize();
    }
    return static_cast<long>(count);
}

// Returns 1 once the property was read, even if its type has no text form; `value` is then empty.
// It returns 0 with an empty `value` when the query, the fetch or the read fails.
int CWMIInfo::GetSingleItemInfo(CString className, CString propertyName, CString& value)
{
    value.Empty();
    const QueryScope scope(m_enumerator, m_object);
    if (!RunClassQuery(m_services, className, m_enumerator) || !FetchFirstInstance(m_enumerator, m_object)) return 0;
    ScopedVariant property;
    if (!ReadProperty(m_object, propertyName, property)) return 0;
    VariantToString(property.get(), value);
    return 1;
}

// Each property found adds its text and a tab, and the line ends with "\r\n". Two properties
// reading "A" and "B" give "A\tB\t\r\n". Without an instance the line stays empty; with an
// instance but no property read it is just the line end, and the result is 0.
int CWMIInfo::GetGroupItemInfo(CString className, CString* const propertyNames, int count, CString& line)
{
    line.Empty();
    const QueryScope scope(m_enumerator, m_object);
    if (!RunClassQuery(m_services, className, m_enumerator)) return 0;
    ::Sleep(10);
    if (!FetchFirstInstance(m_enumerator, m_object)) return 0;

    int result = 0;
    for (int i = 0; propertyNames && i < count; ++i) {
        ScopedVariant property;
        if (!ReadProperty(m_object, propertyNames[i], property)) continue;
        CString field;
        VariantToString(property.get(), field);
        line += field;
        line += L'\t';
        result = 1;
    }
    line += L"\r\n";
    return result;
}

void CWMIInfo::VariantToString(VARIANT* const value, CString& text) const
{
    // A null value, or a type not listed below, leaves `text` as it was, so callers pass in an
    // empty string.
    if (!value) return;
    switch (value->vt) {
    case VT_BSTR:
        // A null BSTR is a valid empty string.
        text = value->bstrVal ? value->bstrVal : L"";
        break;
    case VT_I4:
    case VT_UI4:
        text.Format(L"%d", value->lVal);
        break;
    case VT_UI1:
        text.Format(L"%d", static_cast<int>(value->bVal));
        break;
    case VT_BOOL:
        text = CString(tovrel::framework::WidenText(value->boolVal == VARIANT_TRUE ? kYesGbk : kNoGbk, -1, CP_ACP));
        break;
    case VT_ARRAY | VT_I4:
        AppendArrayBytes(value->parray, text);
        break;
    case VT_ARRAY | VT_BSTR:
        SetFirstArrayString(value->parray, text);
        break;
    default:
        break;
    }
}
