#include "client/EventServices.h"

#include "client/AppCore.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"

CCString FormatNextTriggerTime(std::uint64_t seconds, bool pending)
{
    if (seconds == 0xFFFFFFFFull || seconds == UINT64_MAX)
        return CCString("uninitialized");
    if (seconds == 0)
        return CCString(pending ? "none pending" : "disabled");
    try {
        return CAppCore::GetTimeMgr()->TimeText(seconds);
    } catch (...) {
        LogError(CCString("error calculating next trigger time"));
        return CCString("error calculating");
    }
}
