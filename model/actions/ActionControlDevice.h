#pragma once

// The device action: turn on, off, toggle, dim and the other commands of a device.

#include "model/actions/ActionBase.h"

class CActionControlDevice : public CActionBase
{
public:
    explicit CActionControlDevice(const CActionBase& source);
};
