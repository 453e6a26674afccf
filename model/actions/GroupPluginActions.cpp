#include "model/actions/GroupPluginActions.h"

CActionExecuteGroup::CActionExecuteGroup(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteGroup)
{
}

CActionEnableDisable::CActionEnableDisable(const CActionBase& source)
    : CActionBase(source, kClass_EnableDisable)
{
}

CActionResetInterfaceConn::CActionResetInterfaceConn(const CActionBase& source)
    : CActionBase(source, kClass_ResetInterface)
{
}

CActionPlugin::CActionPlugin(const CActionBase& source, const CCString&, const CCString&)
    : CActionBase(source, kClass_Plugin)
{
}

CActionRemoveDelayedActions::CActionRemoveDelayedActions(const CActionBase& source)
    : CActionBase(source, kClass_RemoveDelayed)
{
}
