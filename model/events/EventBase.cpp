/*
 * Keeps the common part of an event, turns it to and from its XML dictionary, and sends the
 * enable, upload and stealth commands. WriteElemDict and SED hand over to the virtual SaveXml and
 * LoadXml, so a subclass extends those two and lets the base version run first. Loading checks the
 * class number and the form of the group and condition before it changes a field, then replaces
 * those two parts whole. The senders are static: they work from an element reference and leave
 * event objects as they are.
 */
#include "model/events/EventBase.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceBase.h"
#include "model/events/EventWrapper.h"

namespace {

const CCString kKeyObjVers("ObjVers");
const CCString kKeyConfigured("Configured");
const CCString kKeyEnabled("Enabled");
const CCString kKeyStealth("Stealth");
const CCString kKeyUploadToInterface("UploadToInterface");

const CCString kCmdEnable("EnableOrvane");
const CCString kCmdDisable("DisableOrvane");
const CCString kCmdEnableUpload("EnableUpload");
const CCString kCmdDisableUpload("DisableUpload");
const CCString kCmdEnableStealth("EnableStealth");
const CCString kCmdDisableStealth("DisableStealth");

constexpr std::uint32_t kCommandTimeoutSec = 10;

// The embedded group is anonymous: it lives only inside its event.
void MakeAnonymous(CActionGroup& group)
{
    group._SetKeyModes(false, false, false);
}

} // namespace

CEventBase::CEventBase(int classId, const CCString& tag, const CCString& name, const CCString& description)
    : CListElem(tag, true, name, description, true, true)
    , mClassID(classId)
{
    MakeAnonymous(mActions);
}

CEventBase::CEventBase(const CEventBase& other) = default;

CEventBase& CEventBase::operator=(const CEventBase& other)
{
    if (&other == this)
        return *this;
    // The steps go first: their assignment is the one part that can refuse
    // (a walk is open), and then nothing else may have changed yet.
    mActions = other.mActions;
    mCondition = other.mCondition;
    CListElem::operator=(other);
    mClassID = other.mClassID;
    mConfigured = other.mConfigured;
    mEnabled = other.mEnabled;
    mUploadToInterface = other.mUploadToInterface;
    mStealth = other.mStealth;
    return *this;
}

// Delegates to the copy constructor so that the common fields come over in one go, and only then
// overwrites the two that name the class. Class id and tag must change together, since LoadXml
// compares the id.
CEventBase::CEventBase(const CEventBase& source, int classId, const CCString& tag)
    : CEventBase(source)
{
    mClassID = classId;
    _SetXmlTag(tag);
}

CEventBase::~CEventBase() = default;

void CEventBase::StreamToXml(CXmlWriter& writer) const
{
    CListElem::StreamToXml(writer);
}

// A subclass must override this, or the clone would be cut down to the common fields.
std::unique_ptr<CListElem> CEventBase::Clone() const
{
    return std::make_unique<CEventBase>(*this);
}

void CEventBase::copyFrom(const CListElem* source)
{
    // Must come before the cast: static_cast does no run-time check of its own.
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventBase&>(*source);
}

void CEventBase::Unshare()
{
    CListElem::Unshare();
    mActions.Unshare();
    mCondition.Unshare();
}

CXmlDict CEventBase::WriteElemDict(int form) const
{
    // SaveXml is virtual, so the fields of a subclass are included here without another override.
    return SaveXml(form, false);
}

void CEventBase::SED(const CXmlDict& dict)
{
    LoadXml(dict);
}

CXmlDict CEventBase::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CListElem::WriteElemDict(form);
    dict[XmlStrClass()].SetLong(mClassID);
    // Written only when it differs from a new event's value; Stealth below is handled alike.
    // LoadXml leaves either flag as held when its key is absent.
    if (!mConfigured)
        dict[kKeyConfigured].SetBool(false);
    dict[kKeyEnabled].SetBool(mEnabled);
    dict[kKeyUploadToInterface].SetBool(mUploadToInterface);
    if (mStealth)
        dict[kKeyStealth].SetBool(true);
    if (!omitActions)
        dict.Add(mActions.WriteElemDict(form));
    dict.Add(mCondition.SaveXml(form));
    // Set after the base dictionary is built, so 7 is the value that stands even if the base used
    // the same key.
    dict[kKeyObjVers].SetULong(kObjVersion);
    return dict;
}

void CEventBase::LoadXml(const CXmlDict& dict)
{
    if (GetEventClassFromXml(dict) != mClassID)
        ThrowError(kLowLevelBadParameterError, "class value mismatch when loading instance from XML");
    // A stored group or condition that is no dictionary is refused while the
    // event is still untouched, rather than read as an empty one.
    const bool hasActions = dict.HasKey(CActionGroup::kActionGroup());
    // Get runs for an absent key too; hasActions keeps that result from being judged or read. The
    // condition works the same way.
    const CXmlContainer& actions = dict.Get(CActionGroup::kActionGroup());
    const bool hasCondition = dict.HasKey(CConditionElem::GetElementTag());
    const CXmlContainer& condition = dict.Get(CConditionElem::GetElementTag());
    if ((hasActions && !actions.IsDict()) || (hasCondition && !condition.IsDict()))
        ThrowError(kLowLevelBadParameterError, "event actions or condition stored in the wrong form");

    CListElem::SED(dict);
    if (dict.HasKey(kKeyConfigured))
        mConfigured = dict.Get(kKeyConfigured).GetBool();
    // An event stored without the key was not enabled.
    mEnabled = dict.GetBool(kKeyEnabled, false);
    if (dict.HasKey(kKeyUploadToInterface))
        mUploadToInterface = dict.Get(kKeyUploadToInterface).GetBool();
    if (dict.HasKey(kKeyStealth))
        mStealth = dict.Get(kKeyStealth).GetBool();

    // The group's loader appends to the steps it holds, so start from an
    // empty group rather than merging the stored steps into the old ones.
    if (hasActions) {
        mActions = CActionGroup();
        // The assignment put a newly built group in place of the one set up by the constructor, so
        // its key modes have to be switched off again.
        MakeAnonymous(mActions);
        mActions._SED(actions.GetDict());
    }
    if (hasCondition) {
        mCondition = CConditionElem();
        mCondition.LoadXml(condition.GetDict());
    }
}

// ---- senders ------------------------------------------------------------------------------

void CEventBase::SendEnableDisable(const CCString& tag, const CElemID& ref, bool enable, std::uint64_t delay,
    std::uint64_t duration, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    AddDelayDurationKeys(payload, delay, duration);
    // The parentheses matter: + binds tighter than ?:, so without them the tag would join the
    // disable word alone. Enabling with tag "Trigger" gives "EnableOrvaneTrigger".
    CAppCore::SendCommand(
        (enable ? kCmdEnable : kCmdDisable) + tag, CXmlContainer(payload), wait, kCommandTimeoutSec);
}

void CEventBase::SendEnableDisableUpload(const CCString& tag, const CElemID& ref, bool enable, bool wait)
{
    CAppCore::SendCommand((enable ? kCmdEnableUpload : kCmdDisableUpload) + tag,
        CXmlContainer(ref.ToXmlDict()), wait, kCommandTimeoutSec);
}

void CEventBase::SendEnableDisableStealth(const CCString& tag, const CElemID& ref, bool enable, bool wait)
{
    CAppCore::SendCommand((enable ? kCmdEnableStealth : kCmdDisableStealth) + tag,
        CXmlContainer(ref.ToXmlDict()), wait, kCommandTimeoutSec);
}
