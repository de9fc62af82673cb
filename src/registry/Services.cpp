// Service start types through the service control manager.
#include "CommonOperation.h"

#include "framework/Handles.h"

#include <windows.h>

using tovrel::framework::ServiceHandle;

// Opens the control manager, then the service, and changes its configuration; a failure at any
// step gives 0.
int CCommonOperation::ChangeSvcStartType(const wchar_t* serviceName, unsigned long startType)
{
    if (!serviceName) return 0;
    // Full access needs administrator rights: without them the result is 0 before the service is
    // looked up.
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    const ServiceHandle service(OpenServiceW(manager.get(), serviceName, SERVICE_CHANGE_CONFIG));
    if (!service) return 0;
    // SERVICE_NO_CHANGE and the nulls keep the other settings; a running service is not stopped.
    return ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr)
               ? 1
               : 0;
}
