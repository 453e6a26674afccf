#pragma once

// CEventBase: what triggers and time/date schedules share. To the element
// fields it adds the event's class id, the actions the server runs (an
// anonymous embedded action group), the condition it tests first and four
// flags. The client never fires an event: it mirrors the server's copies,
// reads and writes their XML and sends the commands that change the flags.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/ListElem.h"
#include "model/events/ConditionElem.h"

#include <cstdint>
#include <memory>

class CEventBase : public CListElem
{
public:
    // Name, ID and folder keys on; an empty anonymous action group, a default
    // condition; Configured, Enabled and UploadToInterface set, Stealth clear.
    CEventBase(int classId, const CCString& tag, const CCString& name = CCString(),
        const CCString& description = CCString());
    CEventBase(const CEventBase& other);
    CEventBase& operator=(const CEventBase& other);
    ~CEventBase() override;

    void StreamToXml(CXmlWriter& writer) const override;
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    void Unshare() override;
    // SaveXml(form, false).
    CXmlDict WriteElemDict(int form) const override;
    // LoadXml(dict).
    void SED(const CXmlDict& dict) override;

    // The element dictionary; subclasses extend it. omitActions leaves out
    // "ActionGroup" (the condition is always written).
    virtual CXmlDict SaveXml(int form, bool omitActions) const;
    // A dictionary of another class: "LowLevelBadParameterError" "class value
    // mismatch when loading instance from XML", nothing changed; so is one
    // whose "ActionGroup" or "Condition" is no dictionary. "Enabled" reads
    // as false when absent; the other flags keep their values. A stored
    // "ActionGroup" or "Condition" replaces the held one.
    virtual void LoadXml(const CXmlDict& dict);

    int GetClassID() const { return mClassID; }
    // Only the number; a real class change is CEventWrapper::SetClass.
    void SetClassID(int classId) { mClassID = classId; }
    bool IsConfigured() const { return mConfigured; }
    void SetConfigured(bool configured) { mConfigured = configured; }
    // Enabled and UploadToInterface change only through the server.
    bool IsEnabled() const { return mEnabled; }
    bool IsUploadEnabled() const { return mUploadToInterface; }
    bool IsStealth() const { return mStealth; }
    void SetStealth(bool stealth) { mStealth = stealth; }

    CActionGroup& GetActionGroup() { return mActions; }
    const CActionGroup& GetActionGroup() const { return mActions; }
    CConditionElem& GetCondition() { return mCondition; }
    const CConditionElem& GetCondition() const { return mCondition; }

    // ---- senders (10 s); tag "Trigger" or "TDTrigger" ---------------------------------
    // "EnableOrvane"/"DisableOrvane" + tag; "Delay" and "Duration" only when not 0.
    static void SendEnableDisable(const CCString& tag, const CElemID& ref, bool enable, std::uint64_t delay,
        std::uint64_t duration, bool wait);
    // "EnableUpload"/"DisableUpload" + tag.
    static void SendEnableDisableUpload(const CCString& tag, const CElemID& ref, bool enable, bool wait);
    // "EnableStealth"/"DisableStealth" + tag.
    static void SendEnableDisableStealth(const CCString& tag, const CElemID& ref, bool enable, bool wait);

    // The version written in "ObjVers".
    static constexpr std::uint32_t kObjVersion = 7;

protected:
    // The class-change constructor of the subclasses: every common field of
    // the source (element fields, actions, condition, flags), the new tag and
    // class id.
    CEventBase(const CEventBase& source, int classId, const CCString& tag);

private:
    int mClassID;
    CActionGroup mActions;
    CConditionElem mCondition;
    bool mConfigured = true;
    bool mEnabled = true;
    bool mUploadToInterface = true;
    bool mStealth = false;
};
