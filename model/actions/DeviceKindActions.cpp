#include "model/actions/DeviceKindActions.h"

CActionControlSprinkler::CActionControlSprinkler(const CActionBase& source)
    : CActionBase(source, kClass_Sprinkler)
{
}

CActionControlThermostat::CActionControlThermostat(const CActionBase& source)
    : CActionBase(source, kClass_Thermostat)
{
}

CActionControlIO::CActionControlIO(const CActionBase& source)
    : CActionBase(source, kClass_IO)
{
}
