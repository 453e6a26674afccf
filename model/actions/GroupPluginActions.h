#pragma once

// The group, enable/disable, interface-reset, plugin and delayed-action actions.

#include "model/actions/ActionBase.h"

class CActionExecuteGroup : public CActionBase
{
public:
    explicit CActionExecuteGroup(const CActionBase& source);
};

class CActionEnableDisable : public CActionBase
{
public:
    explicit CActionEnableDisable(const CActionBase& source);
};

class CActionResetInterfaceConn : public CActionBase
{
public:
    explicit CActionResetInterfaceConn(const CActionBase& source);
};

class CActionPlugin : public CActionBase
{
public:
    CActionPlugin(const CActionBase& source, const CCString& pluginId, const CCString& typeId);
};

class CActionRemoveDelayedActions : public CActionBase
{
public:
    explicit CActionRemoveDelayedActions(const CActionBase& source);
};
