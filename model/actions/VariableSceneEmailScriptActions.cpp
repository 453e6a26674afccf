#include "model/actions/VariableSceneEmailScriptActions.h"

CActionModifyVariable::CActionModifyVariable(const CActionBase& source)
    : CActionBase(source, kClass_ModifyVariable)
{
}

CActionExecuteScene::CActionExecuteScene(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteScene)
{
}

CActionSendEmail::CActionSendEmail(const CActionBase& source)
    : CActionBase(source, kClass_SendEmail)
{
}

CActionExecuteScript::CActionExecuteScript(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteScript)
{
}
