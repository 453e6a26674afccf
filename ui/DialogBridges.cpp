/*
 * Runs the chooser modally and returns the alias it filled in.
 */
#include "ui/DialogBridges.h"

#include "ui/CreateSelectDbDialog.h"

CCString RunCreateSelectDbDialog()
{
    CCString alias;
    CreateSelectDbDialogController::runDialogModalFor(&alias);
    return alias;
}
