/*
 * Models a variable, or a folder of variables, as a row with name, value and folder, and supplies
 * the list of variables. A folder row is built by its own constructor and marked by mIsFolder,
 * which decides the shown value and which command a rename or a remote display change sends. The
 * value is stored in the row, but the folder's name is looked up in the database whenever it is
 * asked for. Setters send commands and leave the stored value alone; replaceFromElem brings in the
 * new one.
 */
#include "ui/browser/VarElem.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "database/FolderElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/VariableElem.h"
#include "ui/kit/Alerts.h"

namespace {
constexpr std::int32_t kVariableType = 4;
} // namespace

VarElem::VarElem(const CVariableElem& variable)
    : CElemModel(kVariableType)
{
    _TakeIdentity(ReadElemIdentity(variable));
    mValue = variable.GetValue();
    mValueReadOnly = variable.GetReadOnly();
}

// Reads the identity alone, so a variable whose value cannot be read still gets a row.
VarElem::VarElem(const CVariableElem& variable, SFallback)
    : CElemModel(kVariableType)
{
    _TakeIdentity(ReadElemIdentity(variable));
}

// Folder rows carry the variables' type number, so only mIsFolder tells the two apart.
VarElem::VarElem(const CFolderElem& folder)
    : CElemModel(kVariableType)
    , mIsFolder(true)
{
    _TakeIdentity(ReadElemIdentity(folder));
}

std::shared_ptr<VarElem> VarElem::MakeFallback(const CVariableElem& variable)
{
    return std::shared_ptr<VarElem>(new VarElem(variable, SFallback()));
}

VarElem::~VarElem() = default;

// The folder name is listed although it is not stored: it follows from the folder ID, so a move
// changes both.
const std::vector<std::string>& VarElem::ChangeKeys()
{
    static const std::vector<std::string> keys = { "name", "value", "valueReadOnly", "remoteDisplay",
        "folderName",
        // A move to another folder comes as a replace too.
        "folderId" };
    return keys;
}

void VarElem::replaceFromElem(const CVariableElem& variable)
{
    // Must be read before _TakeIdentity replaces the name.
    const CCString oldName = name();
    SElemIdentity id;
    CCString value;
    bool readOnly = false;
    try {
        // All reads go into locals, so the model changes only once they are over.
        id = ReadElemIdentity(variable);
        value = variable.GetValue();
        readOnly = variable.GetReadOnly();
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - VarModel"));
        // The identity is rebuilt from name and ID. Value and read-only flag keep what was read
        // before the exception, so a failure in GetReadOnly still leaves the new value.
        id = SElemIdentity();
        id.name = variable.GetName();
        id.elemId = variable.GID();
    }
    _TakeIdentity(id);
    mValue = value;
    mValueReadOnly = readOnly;
    _TellReplaced(oldName, ChangeKeys());
}

CCString VarElem::value() const
{
    return mIsFolder ? CCString(" ") : mValue;
}

// Each call walks the variable folders until the ID matches, so the cost grows with their number.
CCString VarElem::folderName() const
{
    // Folder ID 0 means that the variable lies in no folder, and the walk is spared.
    if (folderId() == 0)
        return CCString("(None)");
    // Tables paint this after a disconnect too, until the next reload.
    if (!CAppCore::IsAppEnabled())
        return CCString();
    try {
        TCListEnumConst<CFolderElem> walk = CDatabaseClient::GetCurrent()->GetFolderEnumerator(kVariableType);
        while (const CFolderElem* folder = walk.Next())
            if (folder->GID() == folderId())
                return folder->GetName();
    } catch (...) {
        LogCurrentException(CCString("folderName - VarModel"));
        // A failed lookup gives an empty text, while an ID that no folder has gives "(None)"
        // below.
        return CCString();
    }
    return CCString("(None)");
}

void VarElem::setName(const CCString& newName)
{
    // A refused name is shown to the user (see OutlineModel's folder commands).
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    // Folder commands also take the type number, which says whose folder is meant; variable
    // commands need just the ID.
    if (mIsFolder)
        CFolderElem::SendSetName(kVariableType, CElemID(elemId()), newName, true);
    else
        CVariableElem::SendSetName(CElemID(elemId()), newName, true);
}

void VarElem::setValue(const CCString& newValue)
{
    // The row shows the old value until the variable comes back through replaceFromElem.
    CVariableElem::SendSetValue(CElemID(elemId()), newValue, true, false);
}

void VarElem::setRemoteDisplay(bool value)
{
    if (mIsFolder)
        CFolderElem::SendSetDisplayInRemoteUI(kVariableType, CElemID(elemId()), value, false);
    else
        CVariableElem::SendSetEnableDisplay(CElemID(elemId()), value, false);
}

void VarList::_ForEachCached(const std::function<void(const CVariableElem&)>& visit) const
{
    // Visits variables only, so folder rows do not come from this list; a current database client
    // is required.
    TCListEnumConst<CVariableElem> walk = CDatabaseClient::GetCurrent()->GetVariableEnumerator();
    while (const CVariableElem* variable = walk.Next())
        visit(*variable);
}

// The Folder column calls folderName for each cell it reads, and so walks the folders each time.
const std::vector<VarList::SColumn>& VarList::_Columns() const
{
    static const std::vector<SColumn> columns = {
        { "Name", [](const VarElem& m) { return m.name(); } },
        { "Value", [](const VarElem& m) { return m.value(); } },
        { "Folder", [](const VarElem& m) { return m.folderName(); } },
    };
    return columns;
}
