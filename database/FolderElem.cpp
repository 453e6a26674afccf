/*
 * Gives a folder its XML form and sends its two server commands. Most work is handed to CListElem;
 * this class adds the tag, the version entry on writing and the table that turns an element type
 * into the list word of a command. WriteElemDict and SED forward to the virtual SaveXml and
 * LoadXml, so a subclass can change the format there.
 */
#include "database/FolderElem.h"

#include "foundation/CCError.h"

namespace {

const CCString& TagFolder()
{
    static const CCString& text = *new CCString("Folder");
    return text;
}

const CCString& KeyObjVers()
{
    static const CCString& text = *new CCString("ObjVers");
    return text;
}

} // namespace

CFolderElem::CFolderElem(const CCString& name)
    : CListElem(TagFolder(), true, name, CCString(), true, false)
{
}

CFolderElem::CFolderElem(const CFolderElem& other) = default;

CFolderElem& CFolderElem::operator=(const CFolderElem& other) = default;

CFolderElem::~CFolderElem() = default;

std::unique_ptr<CListElem> CFolderElem::Clone() const
{
    return std::make_unique<CFolderElem>(*this);
}

void CFolderElem::copyFrom(const CListElem* source)
{
    // Must come before the cast, which does no checking of its own.
    _CheckCopyFromSource(source);
    if (source != this)
        *this = static_cast<const CFolderElem&>(*source);
}

void CFolderElem::Unshare()
{
    CListElem::Unshare();
}

CXmlDict CFolderElem::WriteElemDict(int form) const
{
    return SaveXml(form);
}

void CFolderElem::SED(const CXmlDict& dict)
{
    LoadXml(dict);
}

CXmlDict CFolderElem::SaveXml(int form) const
{
    // Qualified on purpose: an unqualified call would dispatch back to SaveXml and recurse without
    // end.
    CXmlDict dict = CListElem::WriteElemDict(form);
    dict[KeyObjVers()].SetLong(kObjVers);
    return dict;
}

void CFolderElem::LoadXml(const CXmlDict& dict)
{
    CListElem::SED(dict);
}

const CCString& CFolderElem::GetFolderListWord(std::int32_t elemType)
{
    // Indexed directly by element type, so the order matters: 3 gives "TriggerFolder", while -1
    // and 6 throw below.
    static const CCString* const words = new CCString[6] {
        CCString("ActionGroupFolder"),
        CCString("DeviceFolder"),
        CCString("TDTriggerFolder"),
        CCString("TriggerFolder"),
        CCString("VariableFolder"),
        CCString("ControlPageFolder"),
    };
    if (elemType < 0 || elemType > 5)
        ThrowError(kLowLevelBadParameterError);
    return words[elemType];
}

void CFolderElem::SendSetName(std::int32_t elemType, const CElemID& ref, const CCString& newName, bool wait)
{
    CListElem::SendSetName(GetFolderListWord(elemType), ref, newName, wait);
}

void CFolderElem::SendSetDisplayInRemoteUI(std::int32_t elemType, const CElemID& ref, bool enable, bool wait)
{
    CListElem::SendSetEnableDisplay(GetFolderListWord(elemType), ref, enable, wait);
}
