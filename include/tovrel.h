// Every exported header of tovrel.dll, for clients that want all of it. Each header also
// stands alone; none defines a configuration macro (WIN32_LEAN_AND_MEAN, NOMINMAX,
// UNICODE, ...), so the client's own settings hold. The framework types (CString,
// CStringA, CTime, COleException, CMutex) come with the headers that use them, the
// fixed-code-page conversions with framework/CodePage.h.
#pragma once

#include "TovrelApi.h"

// Text, time and desktop utilities.
#include "CommonOperation.h"
#include "DesktopFunctions.h"
#include "TextFunctions.h"
#include "framework/CodePage.h"

// The library's own class, logging and settings.
#include "DllTovrel.h"
#include "LogPrintf.h"
#include "SettingFile.h"

// Files and folders, shared memory, ZIP.
#include "FileMapping.h"
#include "FileOperation.h"
#include "FindFile.h"
#include "FolderFunctions.h"
#include "ZipFunctions.h"

// Shortcuts and launch context.
#include "LnkFileMan.h"
#include "ShortcutFunctions.h"

// Processes.
#include "Process32Info.h"
#include "ProcessOperation.h"

// Registry and services.
#include "Regedit.h"
#include "RegistryFunctions.h"

// System facts, prerequisite checks, machine code.
#include "SystemInfo.h"
#include "WMIInfo.h"

// MD5, the web exchange.
#include "MD5.h"
#include "WebInterview.h"

// XML documents and path values.
#include "Markup.h"
#include "MarkupPathValues.h"

// JSON (jsoncpp, compiled into the library and exported).
#include <json/json.h>
