// COleVariant: one automation VARIANT, cleared when it goes out of scope. Only what the
// library uses of it: made from text, changed in place to another type.
#pragma once

#include "framework/OleException.h"

#include <oleauto.h>

#include <new>

namespace tovrel {
namespace framework {

class COleVariant {
public:
    // A string variant holding a copy of `text` (null: an empty string).
    explicit COleVariant(const wchar_t* text)
    {
        ::VariantInit(&m_value);
        m_value.bstrVal = ::SysAllocString(text ? text : L"");
        if (!m_value.bstrVal) throw std::bad_alloc();
        m_value.vt = VT_BSTR;
    }
    ~COleVariant() { ::VariantClear(&m_value); }
    COleVariant(const COleVariant&) = delete;
    COleVariant& operator=(const COleVariant&) = delete;

    // Converts the value in place with the user's locale (flags 0); throws
    // COleException with the conversion's status code when the value does not convert.
    void ChangeType(VARTYPE type)
    {
        const HRESULT result = ::VariantChangeType(&m_value, &m_value, 0, type);
        if (FAILED(result)) throw COleException(result);
    }

    const VARIANT& Value() const noexcept { return m_value; }

private:
    VARIANT m_value;
};

}  // namespace framework
}  // namespace tovrel
