// The senders of the device commands and of the common-field commands of every
// element, and the device's requests to its plugin. Everything here reaches
// the server through the application core.

#include "client/AppCore.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/ListElem.h"

namespace {

// Turns calls into keyed payloads that start from an element reference, and hands them to the
// application core under a ten-second limit. The common-field senders take a list word and put it
// in front of the command name, so one body serves every kind of element; the device versions pass
// "Device". The other device commands have fixed names, add their optional keys through the shared
// helpers and leave through SendDeviceCommand. The plugin request differs: it carries a whole
// device dictionary instead of a reference, and its reply goes back to the caller. The senders
// work from a reference alone and update no local object.
const CCString kKeyNewName("NewName");
const CCString kKeyDescription("Description");
const CCString kKeyEnableDisplay("EnableDisplay");
const CCString kKeyElemType("ElemType");
const CCString kKeySuppressLogging("SuppressLogging");
const CCString kKeySuppressSending("SuppressSending");
const CCString kKeyDelay("Delay");
const CCString kKeyDuration("Duration");
const CCString kKeyFuncName("FuncName");
const CCString kFolderPrefix("Folder");
const CCString kDeviceListWord("Device");

// Endings, not whole command names: the list word goes in front, so "Device" and "SetName" give
// "DeviceSetName". The names below are sent as they stand.
const CCString kCmdSetName("SetName");
const CCString kCmdSetDesc("SetDesc");
const CCString kCmdSetDisplayInRemoteUI("SetDisplayInRemoteUI");
const char kCmdMoveToFolder[] = "MoveToFolder";
const char kCmdSendStatusRequest[] = "SendStatusRequest";
const char kCmdEnergyUpdateRequest[] = "EnergyUpdateRequest";
const char kCmdEnergyResetTotals[] = "EnergyResetTotals";
const char kCmdEnableDeviceComm[] = "EnableDeviceComm";
const char kCmdDisableDeviceComm[] = "DisableDeviceComm";
const char kReqCalcDeviceFunc[] = "CalcDeviceFunc";

constexpr std::uint32_t kCommandTimeoutSec = 10;
constexpr std::uint32_t kPluginRequestTimeoutSec = 10;

} // namespace

// ---- the common frame of a device command ----------------------------------------------------

void AddSuppressFlags(CXmlDict& dict, bool suppressLogging, bool suppressSending)
{
    // A false flag leaves its key out; the payload never carries an explicit false.
    if (suppressLogging)
        dict[kKeySuppressLogging].SetBool(true);
    if (suppressSending)
        dict[kKeySuppressSending].SetBool(true);
}

void AddDelayDurationKeys(CXmlDict& dict, std::uint64_t delay, std::uint64_t duration)
{
    // Zero means no key at all: delay 0 with duration 300 writes only "Duration".
    if (delay != 0)
        dict[kKeyDelay].SetULong(delay);
    if (duration != 0)
        dict[kKeyDuration].SetULong(duration);
}

void SendDeviceCommand(const CCString& command, const CXmlDict& payload, bool wait)
{
    CAppCore::SendCommand(command, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

// ---- common-field commands of every element ----------------------------------------------------

void CListElem::SendSetName(const CCString& listWord, const CElemID& ref, const CCString& newName, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    payload[kKeyNewName].SetString(newName);
    CAppCore::SendCommand(listWord + kCmdSetName, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

void CListElem::SendSetDescription(
    const CCString& listWord, const CElemID& ref, const CCString& text, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    // Written even when the text is empty, so an empty description still reaches the server as a
    // value.
    payload[kKeyDescription].SetString(text);
    CAppCore::SendCommand(listWord + kCmdSetDesc, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

void CListElem::SendSetEnableDisplay(const CCString& listWord, const CElemID& ref, bool enable, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    // Both values are written, because false is itself the request here, unlike the suppress
    // flags.
    payload[kKeyEnableDisplay].SetBool(enable);
    CAppCore::SendCommand(
        listWord + kCmdSetDisplayInRemoteUI, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

void CListElem::SendMoveToFolder(
    std::int16_t elemType, const CElemID& ref, const CElemID& folderRef, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    // The command name has no list word, so the payload must say which kind of element moves.
    payload[kKeyElemType].SetShort(elemType);
    // Both references share one dictionary; the prefix keeps the folder's keys apart from the
    // element's.
    folderRef.AddKeysToDict(payload, kFolderPrefix);
    CAppCore::SendCommand(kCmdMoveToFolder, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

// ---- commands of the device base ----------------------------------------------------------------

void CDeviceBase::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    // The qualifier is needed: this class's own three-argument SendSetName hides the base's
    // four-argument one.
    CListElem::SendSetName(kDeviceListWord, ref, newName, wait);
}

void CDeviceBase::SendSetDescription(const CElemID& ref, const CCString& text, bool wait)
{
    CListElem::SendSetDescription(kDeviceListWord, ref, text, wait);
}

void CDeviceBase::SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait)
{
    CListElem::SendSetEnableDisplay(kDeviceListWord, ref, enable, wait);
}

void CDeviceBase::SendStatusRequest(const CElemID& ref, bool wait, bool suppressLogging)
{
    CXmlDict payload = ref.ToXmlDict();
    // This command offers no choice about sending, so "SuppressSending" never appears in it.
    AddSuppressFlags(payload, suppressLogging, false);
    SendDeviceCommand(kCmdSendStatusRequest, payload, wait);
}

void CDeviceBase::SendEnergyUpdateRequest(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = ref.ToXmlDict();
    AddSuppressFlags(payload, suppressLogging, suppressSending);
    SendDeviceCommand(kCmdEnergyUpdateRequest, payload, wait);
}

void CDeviceBase::SendEnergyResetTotals(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = ref.ToXmlDict();
    AddSuppressFlags(payload, suppressLogging, suppressSending);
    SendDeviceCommand(kCmdEnergyResetTotals, payload, wait);
}

void CDeviceBase::SendEnableDeviceComm(
    const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    AddDelayDurationKeys(payload, delay, duration);
    // The direction lies in the command name, not in a key: enable false, delay 0 and duration 600
    // send "DisableDeviceComm" with only "Duration" added to the reference.
    SendDeviceCommand(enable ? kCmdEnableDeviceComm : kCmdDisableDeviceComm, payload, wait);
}

// ---- requests to the device's plugin ------------------------------------------------------------

CXmlContainer CDeviceBase::_CallPluginDeviceFunc(const char* funcName) const
{
    CXmlDict payload(CCString("Data"));
    payload[kKeyFuncName].SetString(funcName);
    // The call is virtual, so a device class's override supplies its own dictionary. It describes
    // this object as it is now, including edits not yet written back to the server.
    payload.Add(WriteElemDict(kDeviceDictForm_Server));
    // Nothing is caught here, so an exception from the request passes straight to the code that
    // asked for the state list or display state.
    return CAppCore::SendPluginRequest(
        mPluginID, kReqCalcDeviceFunc, CXmlContainer(payload), kPluginRequestTimeoutSec);
}
