#include "model/actions/ActionControlDevice.h"

CActionControlDevice::CActionControlDevice(const CActionBase& source)
    : CActionBase(source, kClass_Device)
{
}
