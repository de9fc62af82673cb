// Runs the probe program (built beside the test program) and reads its "name=value"
// lines; optionally with a Windows version that Wine then reports to the probe alone.
#pragma once

#include <windows.h>

#include <map>
#include <string>

std::wstring TestProgramFolder();

// The probe's output lines, keyed by name; empty when it could not be run.
std::map<std::string, std::wstring> RunProbe(const std::wstring& arguments, const wchar_t* wineVersion = nullptr);

// The bytes a program wrote to its standard output (and error), after it ended.
bool RunAndCapture(std::wstring commandLine, std::string& output, DWORD& exitCode);
