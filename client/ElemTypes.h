#pragma once

#include <cstdint>

// The "ElemType" numbers of the element lists, the folder-list index and the
// outline and drag types. The database client and the element model share them.
enum TElemType : std::int16_t {
    kElemType_ActionGroup = 0,
    kElemType_Device = 1,
    kElemType_Schedule = 2, // "TDTrigger"
    kElemType_Trigger = 3,
    kElemType_Variable = 4,
    kElemType_ControlPage = 5,
};
