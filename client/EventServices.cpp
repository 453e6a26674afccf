/*
 * Turns next trigger times into display texts. Both formatters first ask SpecialTriggerText for a
 * fixed text, and only a real time goes on to the time manager, whose exceptions end as a log line
 * and the error text. No call order is needed, because a time manager of the file's own stands in
 * until the core has one.
 */
#include "client/EventServices.h"

#include "client/AppCore.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"

namespace {

const CCString kUninitialized("uninitialized");
const CCString kNonePending("none pending");
const CCString kDisabled("disabled");
const CCString kErrorText("error calculating");

// The answer for the times that are no point in time, or null.
const CCString* SpecialTriggerText(std::uint64_t seconds, bool pending)
{
    if (IsUnsetTriggerTime(seconds))
        return &kUninitialized;
    // Only 0 looks at pending; a real time ignores it.
    if (seconds == 0)
        return pending ? &kNonePending : &kDisabled;
    return nullptr;
}

} // namespace

bool IsUnsetTriggerTime(std::uint64_t seconds)
{
    return seconds == 0xFFFFFFFFull || seconds == UINT64_MAX;
}

const CTimeMgr& GetEventTextTimeMgr()
{
    if (CAppCore::GetInstance() != nullptr) {
        try {
            return *CAppCore::GetTimeMgr();
        } catch (...) {
            // Not started yet: ours formats the same texts.
        }
    }
    // Built on the first call that needs it and then kept, so the returned reference stays valid.
    static const CTimeMgr sOwn;
    return sOwn;
}

CCString FormatNextTriggerDate(std::uint64_t seconds, bool pending)
{
    if (const CCString* special = SpecialTriggerText(seconds, pending))
        return *special;
    try {
        return GetEventTextTimeMgr().DateText(seconds, true);
    } catch (...) {
        LogErrorF("error calculating next trigger date");
        return kErrorText;
    }
}

CCString FormatNextTriggerTime(std::uint64_t seconds, bool pending)
{
    if (const CCString* special = SpecialTriggerText(seconds, pending))
        return *special;
    try {
        return GetEventTextTimeMgr().TimeText(seconds);
    } catch (...) {
        LogErrorF("error calculating next trigger time");
        return kErrorText;
    }
}
