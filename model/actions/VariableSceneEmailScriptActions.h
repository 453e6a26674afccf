#pragma once

// The variable, scene, e-mail and script actions.

#include "model/actions/ActionBase.h"

class CActionModifyVariable : public CActionBase
{
public:
    explicit CActionModifyVariable(const CActionBase& source);
};

class CActionExecuteScene : public CActionBase
{
public:
    explicit CActionExecuteScene(const CActionBase& source);
};

class CActionSendEmail : public CActionBase
{
public:
    explicit CActionSendEmail(const CActionBase& source);
};

class CActionExecuteScript : public CActionBase
{
public:
    explicit CActionExecuteScript(const CActionBase& source);
};
