/*
 * Joins an ordered list of wrapped actions to a database list element and moves both between
 * memory, dictionaries and display text. Writing lets the list-element base build the dictionary
 * and then adds one entry per step; reading checks the whole shape of the steps first and then
 * appends them one by one. Each copy runs through _AssignFrom or the defaulted copy constructor,
 * and walks over the steps use the list's enumeration guard. Setter requests to the server are
 * forwarded to the list-element senders under the group's own list word.
 */
#include "model/actions/ActionGroup.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <typeinfo>

const CCString& CActionGroup::kActionGroup()
{
    static const CCString sKey("ActionGroup");
    return sKey;
}
const CCString& CActionGroup::kActionGroupFolder()
{
    static const CCString sKey("ActionGroupFolder");
    return sKey;
}
const CCString& CActionGroup::kActionSteps()
{
    static const CCString sKey("ActionSteps");
    return sKey;
}
const CCString& CActionGroup::kObjVers()
{
    static const CCString sKey("ObjVers");
    return sKey;
}

CActionGroup::CActionGroup(const CCString& name, const CCString& description)
    : CListElem(kActionGroup(), true, name, description, true, true)
{
}

CActionGroup::CActionGroup(const CActionGroup& other) = default;

CActionGroup& CActionGroup::operator=(const CActionGroup& other)
{
    _AssignFrom(other);
    return *this;
}

// The list-element part goes first, then the steps (the order of the bases).
CActionGroup::~CActionGroup() = default;

// The copy constructor copies both bases, so a caller holding only the list-element type still
// gets the steps.
std::unique_ptr<CListElem> CActionGroup::Clone() const
{
    return std::make_unique<CActionGroup>(*this);
}

void CActionGroup::copyFrom(const CListElem* source)
{
    // The check must come first: the static_cast below does not test the class itself.
    _CheckCopyFromSource(source);
    _AssignFrom(static_cast<const CActionGroup&>(*source));
}

void CActionGroup::_AssignFrom(const CActionGroup& source)
{
    // Self-assignment returns before the walk test, so it is harmless even while the steps are
    // being walked.
    if (&source == this)
        return;
    // The list's assignment destroys surplus steps and resets the walk
    // counters; with a walk open that would leave it on a freed step.
    if (_IsWalked())
        listdetail::ThrowNestedEnum();
    // Each base is assigned by a qualified call. If copying the steps throws, the list-element
    // fields still have their old values.
    TCList<CActionWrapper>::operator=(source);
    CListElem::operator=(source);
}

void CActionGroup::Unshare()
{
    CListElem::Unshare();
    TCListEnum<CActionWrapper> walk(*this, false);
    while (CActionWrapper* step = walk.Next())
        step->Unshare();
}

CXmlDict CActionGroup::WriteElemDict(int form) const
{
    return WriteElemDict(form, false);
}

CXmlDict CActionGroup::WriteElemDict(int form, bool omitSteps) const
{
    CXmlDict dict = CListElem::WriteElemDict(form);
    if (!omitSteps) {
        CXmlVector steps(kActionSteps());
        TCListEnumConst<CActionWrapper> walk(*this);
        while (const CActionWrapper* step = walk.Next())
            steps.Append(step->SaveXml());
        // The vector carries its own key, so it lands under "ActionSteps" without the key being
        // named again.
        dict.Add(steps);
    }
    dict[kObjVers()].SetULong(kObjVersion);
    return dict;
}

void CActionGroup::SED(const CXmlDict& dict)
{
    _SED(dict);
}

void CActionGroup::_SED(const CXmlDict& dict)
{
    // The shape of the steps is checked before anything is taken, so that a
    // malformed dictionary leaves the group as it was.
    const bool hasSteps = dict.HasKey(kActionSteps());
    const CXmlContainer& steps = dict.Get(kActionSteps());
    if (hasSteps) {
        if (!steps.IsVector())
            ThrowError(kLowLevelBadParameterError);
        for (const CXmlContainer& item : steps.GetVector()) {
            if (!item.IsDict())
                ThrowError(kLowLevelBadParameterError);
        }
    }

    CListElem::SED(dict);
    if (!hasSteps)
        return;
    // A blank step is appended first and then loaded in place, so no loaded action has to be
    // copied into the list. Loading twice doubles the steps: two items read into a group of two
    // give four.
    for (const CXmlContainer& item : steps.GetVector()) {
        CActionWrapper& stored = AddLast(CActionWrapper(CActionBase::kClass_None));
        stored.LoadXml(item.GetDict());
    }
}

CCString CActionGroup::DescribeSteps(bool detailedIfOne, bool detailedIfSeveral) const
{
    static const CCString kNone("none");
    static const CCString kSeparator(", ");
    try {
        if (GetCount() == 0)
            return kNone;
        const bool detailed = HasOneStep() ? detailedIfOne : detailedIfSeveral;
        CCString text;
        TCListEnumConst<CActionWrapper> walk(*this);
        while (const CActionWrapper* step = walk.Next()) {
            const CCString part = step->Describe(detailed);
            // A step without words leaves no empty place in the list.
            if (part.IsEmpty())
                continue;
            // The separator depends on the text so far, not on the position: steps giving "A", ""
            // and "B" yield "A, B". If no step has words the result is empty, not "none".
            if (!text.IsEmpty())
                text += kSeparator;
            text += part;
        }
        return text;
    } catch (...) {
        LogErrorF("error calculating action description");
        return CCString("error calculating");
    }
}

void CActionGroup::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    // The list word tells the shared sender that the reference names an action group.
    CListElem::SendSetName(kActionGroup(), ref, newName, wait);
}

void CActionGroup::SendSetDescription(const CElemID& ref, const CCString& text, bool wait)
{
    CListElem::SendSetDescription(kActionGroup(), ref, text, wait);
}

void CActionGroup::SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait)
{
    CListElem::SendSetEnableDisplay(kActionGroup(), ref, enable, wait);
}
