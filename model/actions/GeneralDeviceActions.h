#pragma once

// The speed-control, sensor and general device actions.

#include "model/actions/ActionBase.h"

class CActionControlSpeedControl : public CActionBase
{
public:
    explicit CActionControlSpeedControl(const CActionBase& source);
};

class CActionControlSensor : public CActionBase
{
public:
    explicit CActionControlSensor(const CActionBase& source);
};

class CActionControlGeneral : public CActionBase
{
public:
    explicit CActionControlGeneral(const CActionBase& source);
};
