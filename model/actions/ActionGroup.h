#pragma once

// CActionGroup: the ordered steps the server runs one after another. It is a
// database element of its own (tag "ActionGroup", in the action-group list)
// and is also embedded, anonymous, in every trigger, schedule and control-page
// element; the owner of an embedded group switches its three key modes off
// (_SetKeyModes), so it writes and reads no "Name", "ID" or "FolderID".
//
// The steps are the group's own ordered list: the editors use the list's
// operations (AddLast, Add, ItemAt, ReplaceAt, RemoveAt, Clear, GetCount) and
// its enumeration guard. A stored step is a copy made by the wrapper's copy
// constructor, so it holds its own action unless the source shared one.
//
// Groups belong to the main thread. The client never runs a step.

#include "database/List.h"
#include "model/actions/ActionWrapper.h"
#include "model/elements/ListElem.h"

#include <cstdint>
#include <memory>

class CActionGroup : public TCList<CActionWrapper>, public CListElem
{
public:
    // An empty stand-alone group.
    explicit CActionGroup(const CCString& name = CCString(), const CCString& description = CCString());
    // Every step copied in order and every list-element field; no walk open.
    CActionGroup(const CActionGroup& other);
    // As copyFrom, without the class check.
    CActionGroup& operator=(const CActionGroup& other);
    ~CActionGroup() override;

    // ---- CListElem ---------------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    // The source's steps (assigned pairwise, extra ones appended, surplus ones
    // destroyed), then every list-element field. A null source or one of
    // another class is refused and nothing changes; so is a copy into a group
    // whose steps are being walked ("NestedEnumError").
    void copyFrom(const CListElem* source) override;
    // The list element's XML values, then every step's action, made private.
    // "NestedEnumError" while a modification of the steps runs.
    void Unshare() override;
    // The element dictionary with the steps.
    CXmlDict WriteElemDict(int form) const override;
    // The "ActionGroup" dictionary: the list-element keys, "ActionSteps" (a
    // vector of "Action" dictionaries, written also when empty) unless
    // omitSteps, and "ObjVers". The form is passed on and changes nothing.
    virtual CXmlDict WriteElemDict(int form, bool omitSteps) const;
    // _SED.
    void SED(const CXmlDict& dict) override;
    // Reads the list-element fields, then appends one step per item of
    // "ActionSteps" behind the steps already held (it never clears). An
    // "ActionSteps" that is no vector of dictionaries: "LowLevelBadParameterError"
    // before anything changes. A step that fails to load stops the load; the
    // steps before it stay.
    virtual void _SED(const CXmlDict& dict);

    // ---- steps -------------------------------------------------------------------
    bool HasOneStep() const { return GetCount() == 1; }
    // "none" without steps; else each step's description (with detailedIfOne
    // for a single step, detailedIfSeveral otherwise), joined by ", ". Never
    // throws: a failure logs "error calculating action description" and gives
    // "error calculating".
    CCString DescribeSteps(bool detailedIfOne, bool detailedIfSeveral) const;

    // ---- senders (10 s; "ID"/"Name" of the reference first) ----------------------
    // "ActionGroupSetName" with "NewName".
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    // "ActionGroupSetDesc" with "Description".
    static void SendSetDescription(const CElemID& ref, const CCString& text, bool wait);
    // "ActionGroupSetDisplayInRemoteUI" with "EnableDisplay".
    static void SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait);

    // ---- keys ----------------------------------------------------------------------
    // "ActionGroup": the tag and the list word.
    static const CCString& kActionGroup();
    // "ActionGroupFolder": the list word of the groups' folder list.
    static const CCString& kActionGroupFolder();
    static const CCString& kActionSteps();
    static const CCString& kObjVers();

    // The version written in "ObjVers".
    static constexpr std::uint32_t kObjVersion = 2;

private:
    void _AssignFrom(const CActionGroup& source);
};
