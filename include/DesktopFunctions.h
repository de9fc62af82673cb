// Free time and desktop functions: dates from text, message boxes from string
// resources, modifier-key bit sets.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"
#include "framework/CTime.h"
#include "framework/OleException.h"

// The date and time written in `text`, read in the formats of the user's locale, as
// local time; CTime(0) for dates before the year 1900. Throws COleException for text
// that is not a date and for a date the C runtime's 64-bit time cannot represent.
TOVREL_API CTime GetTimeFromString(const CString& text);

// A message box whose caption and text come from string resource `stringId` of the
// form caption "|" text, found through the resource chain (the calling program's
// resources, then this library's). A missing string or one without "|" leaves the
// missing parts empty. Returns the message box's result.
TOVREL_API int DoMessageBox(HWND owner, unsigned int stringId, unsigned int type);

// Hot-key modifiers from the hot-key control's layout (HOTKEYF_*) to RegisterHotKey's
// (MOD_*): for the inputs 2 to 7 bits 0 and 2 exchange places, 1 gives 6, and any other
// input is returned with bit 3 (value 8) cleared.
TOVREL_API int ChangeModifiers(unsigned short modifiers);
