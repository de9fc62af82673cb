// CWMIInfo: reads properties of the first instance of a WMI class in the local
// "ROOT\CIMV2" namespace, as text.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include "framework/Platform.h"
#include <oaidl.h>

struct IEnumWbemClassObject;
struct IWbemClassObject;
struct IWbemServices;
struct IWbemLocator;

class TOVREL_API CWMIInfo {
public:
    // Starts COM on this thread in the multithreaded apartment (or joins the apartment
    // the thread is already in) and connects; an object that cannot connect answers
    // every query with 0.
    CWMIInfo();
    // Releases the connection and ends this object's use of COM.
    ~CWMIInfo();
    // Share the other object's connection: each copied pointer gains a reference of its
    // own, so both objects release what they hold. A copy starts COM for itself and ends
    // only that start; an assignment keeps the object's own start.
    CWMIInfo(const CWMIInfo& other);
    CWMIInfo& operator=(const CWMIInfo& other);

    // One property of the first instance of `className` as text. 1 if it was read.
    int GetSingleItemInfo(CString className, CString propertyName, CString& value);
    // `count` properties of the first instance, each value followed by a tab, the line
    // ended by "\r\n"; a property that cannot be read adds nothing. 1 if any was read.
    int GetGroupItemInfo(CString className, CString* const propertyNames, int count, CString& line);

private:
    long InitWmi();
    long ReleaseWmi();
    void VariantToString(VARIANT* const value, CString& text) const;

    IEnumWbemClassObject* m_enumerator;
    IWbemClassObject* m_object;
    IWbemServices* m_services;
    IWbemLocator* m_locator;
    bool m_comStarted;  // this object's CoInitializeEx succeeded and must be balanced
};
