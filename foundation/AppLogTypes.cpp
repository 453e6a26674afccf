/*
 * Defines the names of the application's log types in numbering order: with "Received X10" as type
 * 6, "Ignored" is 22.
 */
#include "foundation/AppLogTypes.h"

const CCString kAppLogTypeNames[kAppLogTypeCount] = {
    "Received X10",
    "Received RF",
    "Received INSTEON",
    "Sent (offline)",
    "Sent X10",
    "Sent INSTEON",
    "Email Deleted",
    "Email Scanned",
    "Email Sent",
    "Power Failure",
    "Interface Failure",
    "Trigger",
    "Schedule",
    "Action Group",
    "Script",
    "Updated",
    "Ignored",
};
