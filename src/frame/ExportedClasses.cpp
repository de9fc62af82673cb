// Special members of the exported classes that hold no data: they do nothing, and
// exist out of line so that the export table carries them.
#include "CommonOperation.h"
#include "DllTovrel.h"

CDllTovrel& CDllTovrel::operator=(const CDllTovrel&) { return *this; }

CCommonOperation::CCommonOperation() = default;
CCommonOperation::~CCommonOperation() = default;
CCommonOperation& CCommonOperation::operator=(const CCommonOperation&) { return *this; }
