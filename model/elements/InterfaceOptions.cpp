/*
 * Turns a command's option record into a dictionary and back, and lets several holders work on one
 * record through a shared pointer.
 */
#include "model/elements/InterfaceOptions.h"

namespace {

const CCString kDictName("InterfaceCmd");
const CCString kKeySuppressLogging("SuppressLogging");
const CCString kKeySuppressSending("SuppressSending");
const CCString kKeyCmdSuccess("CmdSuccess");

} // namespace

CInterfaceCmd::~CInterfaceCmd() = default;

CXmlDict CInterfaceCmd::GetCmdDict() const
{
    CXmlDict dict(kDictName);
    if (mSuppressLogging)
        dict[kKeySuppressLogging].SetBool(true);
    if (mSuppressSending)
        dict[kKeySuppressSending].SetBool(true);
    if (mCmdSuccess)
        dict[kKeyCmdSuccess].SetBool(true);
    return dict;
}

void CInterfaceCmd::SetFromCmdDict(const CXmlDict& dict)
{
    // The current value serves as the default, so an absent key changes nothing; as GetCmdDict
    // leaves out false options, its output can switch an option on here but not off.
    mSuppressLogging = dict.GetBool(kKeySuppressLogging, mSuppressLogging);
    mSuppressSending = dict.GetBool(kKeySuppressSending, mSuppressSending);
    mCmdSuccess = dict.GetBool(kKeyCmdSuccess, mCmdSuccess);
}

CInterfaceCmdContainer::CInterfaceCmdContainer()
    : mCmd(std::make_shared<CInterfaceCmd>())
{
}

// Copies the caller's record, so later changes to cmd do not reach this holder.
CInterfaceCmdContainer::CInterfaceCmdContainer(const CInterfaceCmd& cmd)
    : mCmd(std::make_shared<CInterfaceCmd>(cmd))
{
}

CInterfaceCmdContainer::~CInterfaceCmdContainer() = default;

CInterfaceCmdContainer& CInterfaceCmdContainer::GetShared()
{
    static CInterfaceCmdContainer shared;
    return shared;
}
