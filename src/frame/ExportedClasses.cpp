// Special members of the exported classes that hold no data: they do nothing, and
// exist out of line so that the export table carries them.
#include "CommonOperation.h"
#include "DllTovrel.h"

CDllTovrel& CDllTovrel::operator=(const CDllTovrel&) { return *this; }

CCommonOperation::CCommonOperation() = default;
CCommonOperation::~CCommonOperation() = default;
CCommonOperation& CCommonOperation::operator=(const CCommonOperation&) { return *this; }

// The limits of Json::Value are inline constants of an exported class: a client that
// binds one to a reference (as unoptimised builds do) imports it from this library, so
// each is taken here, which makes the library emit and export it.
#include <json/value.h>

namespace tovrel {
namespace frame {
extern const void* const jsonValueLimits[];
const void* const jsonValueLimits[] = {
    &Json::Value::minLargestInt, &Json::Value::maxLargestInt, &Json::Value::maxLargestUInt,
    &Json::Value::minInt,        &Json::Value::maxInt,        &Json::Value::maxUInt,
    &Json::Value::minInt64,      &Json::Value::maxInt64,      &Json::Value::maxUInt64,
    &Json::Value::defaultRealPrecision, &Json::Value::maxUInt64AsDouble,
};
}  // namespace frame
}  // namespace tovrel
