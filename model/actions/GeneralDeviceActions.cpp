#include "model/actions/GeneralDeviceActions.h"

CActionControlSpeedControl::CActionControlSpeedControl(const CActionBase& source)
    : CActionBase(source, kClass_SpeedControl)
{
}

CActionControlSensor::CActionControlSensor(const CActionBase& source)
    : CActionBase(source, kClass_Sensor)
{
}

CActionControlGeneral::CActionControlGeneral(const CActionBase& source)
    : CActionBase(source, kClass_General)
{
}
