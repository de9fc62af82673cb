// WMI queried directly, without the library: the answers the tests compare with.
#pragma once

#include <windows.h>
#include <comdef.h>
#include <wbemidl.h>

#include <string>
#include <vector>

// One property of the first instance of a class, as WMI gives it.
struct DirectProperty {
    bool found = false;  // the class has an instance and the instance this property
    VARTYPE type = VT_EMPTY;
    std::wstring text;  // VT_BSTR, or the first element of a string array
    long number = 0;    // VT_I4, VT_UI4, VT_UI1, VT_BOOL
};

// A connection of its own on the calling thread (which must be in the multithreaded
// apartment, as the test programs' threads are once a CWMIInfo was made on them).
class DirectWmi {
public:
    DirectWmi()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IWbemLocator* locator = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&locator))))
            return;
        BSTR ns = ::SysAllocString(L"ROOT\\CIMV2");
        locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_services);
        ::SysFreeString(ns);
        locator->Release();
    }
    ~DirectWmi()
    {
        if (m_services) m_services->Release();
        ::CoUninitialize();
    }
    DirectWmi(const DirectWmi&) = delete;
    DirectWmi& operator=(const DirectWmi&) = delete;

    bool connected() const { return m_services != nullptr; }

    // The first instance of the class; the caller releases it.
    IWbemClassObject* First(const wchar_t* className)
    {
        if (!m_services) return nullptr;
        std::wstring query = std::wstring(L"SELECT * FROM ") + className;
        BSTR language = ::SysAllocString(L"WQL");
        BSTR text = ::SysAllocString(query.c_str());
        IEnumWbemClassObject* enumerator = nullptr;
        const HRESULT result = m_services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY, nullptr, &enumerator);
        ::SysFreeString(language);
        ::SysFreeString(text);
        if (FAILED(result) || !enumerator) return nullptr;
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
        enumerator->Release();
        return returned == 1 ? object : nullptr;
    }

    DirectProperty Get(const wchar_t* className, const wchar_t* property)
    {
        DirectProperty answer;
        IWbemClassObject* object = First(className);
        if (!object) return answer;
        VARIANT value;
        ::VariantInit(&value);
        BSTR name = ::SysAllocString(property);
        if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr))) {
            answer.found = true;
            answer.type = value.vt;
            if (value.vt == VT_BSTR && value.bstrVal) answer.text = value.bstrVal;
            if (value.vt == VT_I4 || value.vt == VT_UI4) answer.number = value.lVal;
            if (value.vt == VT_UI1) answer.number = value.bVal;
            if (value.vt == VT_BOOL) answer.number = value.boolVal;
            if (value.vt == (VT_ARRAY | VT_BSTR) && value.parray && value.parray->rgsabound[0].cElements > 0)
                answer.text = static_cast<BSTR*>(value.parray->pvData)[0];
        }
        ::SysFreeString(name);
        ::VariantClear(&value);
        object->Release();
        return answer;
    }

    // Names and types of every property of the first instance.
    std::vector<std::pair<std::wstring, VARTYPE>> Properties(const wchar_t* className)
    {
        std::vector<std::pair<std::wstring, VARTYPE>> list;
        IWbemClassObject* object = First(className);
        if (!object) return list;
        object->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY);
        BSTR name = nullptr;
        VARIANT value;
        ::VariantInit(&value);
        while (object->Next(0, &name, &value, nullptr, nullptr) == WBEM_S_NO_ERROR) {
            list.emplace_back(name, value.vt);
            ::SysFreeString(name);
            ::VariantClear(&value);
        }
        object->EndEnumeration();
        object->Release();
        return list;
    }

private:
    IWbemServices* m_services = nullptr;
};
