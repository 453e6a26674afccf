// The keys of the steps that act on no single device: action groups,
// scripts, INSTEON scenes, enabling and disabling, variables, delayed
// actions, e-mail and plugin actions.

#include "ui/editors/ActionStepPanelModel.h"

#include "ui/editors/ActionStepPanelModelKeys.h"

using namespace action_step_keys;

void ActionStepPanelModel::_AddOtherKeys(TKeyTable&) { }
