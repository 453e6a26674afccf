#pragma once

// The actions of sprinklers, thermostats and I/O devices.

#include "model/actions/ActionBase.h"

class CActionControlSprinkler : public CActionBase
{
public:
    explicit CActionControlSprinkler(const CActionBase& source);
};

class CActionControlThermostat : public CActionBase
{
public:
    explicit CActionControlThermostat(const CActionBase& source);
};

class CActionControlIO : public CActionBase
{
public:
    explicit CActionControlIO(const CActionBase& source);
};
