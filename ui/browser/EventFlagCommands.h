#pragma once

// The enable, upload and logging commands of a schedule or trigger row
// (TEvent: CEventSchedule or CEventTrigger, whose senders pick the tag). A
// flag that already holds the value sends nothing; the row changes only with
// the server's broadcast.

#include "model/elements/ListElem.h"

#include <cstdint>

template <typename TEvent> struct TEventFlagCommands
{
    static void SetEnabled(std::uint64_t id, bool current, bool value)
    {
        if (value != current)
            TEvent::SendEnableDisable(CElemID(id), value, 0, 0, false);
    }
    static void SetUploadEnabled(std::uint64_t id, bool current, bool value)
    {
        if (value != current)
            TEvent::SendEnableDisableUpload(CElemID(id), value, false);
    }
    static void SetSupressLogging(std::uint64_t id, bool current, bool value)
    {
        if (value != current)
            TEvent::SendEnableDisableStealth(CElemID(id), value, false);
    }
    // Both commands, whatever the row shows.
    static void SetEnableUploadTag(std::uint64_t id, std::int32_t tag)
    {
        TEvent::SendEnableDisable(CElemID(id), tag == 1 || tag == 2, 0, 0, false);
        TEvent::SendEnableDisableUpload(CElemID(id), tag == 3 || tag == 1, false);
    }
};
