#include "ui/browser/ControlPageModel.h"

#include "client/ClientMgr.h"
#include "controlpages/ControlPage.h"
#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "ui/kit/Alerts.h"

namespace {
constexpr std::int32_t kControlPageType = 5;
} // namespace

ControlPage::ControlPage(const CControlPage& page)
    : CElemModel(kControlPageType)
{
    _TakeIdentity(ReadElemIdentity(page));
    mDescription = page.GetDescription();
}

std::shared_ptr<ControlPage> ControlPage::MakeFallback(const CControlPage& page)
{
    // Nothing beyond the identity is read, so the full model is the fallback.
    return std::make_shared<ControlPage>(page);
}

ControlPage::~ControlPage() = default;

const std::vector<std::string>& ControlPage::ChangeKeys()
{
    static const std::vector<std::string> keys = { "name", "description", "controlViewIdentifier",
        "remoteDisplay", "folderId" };
    return keys;
}

void ControlPage::replaceFromElem(const CControlPage& page)
{
    const CCString oldName = name();
    SElemIdentity id;
    CCString description;
    try {
        id = ReadElemIdentity(page);
        description = page.GetDescription();
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - ControlPageModel"));
        id = SElemIdentity();
        id.name = page.GetName();
        id.elemId = page.GID();
    }
    _TakeIdentity(id);
    mDescription = description;
    _TellReplaced(oldName, ChangeKeys());
}

void ControlPage::setName(const CCString& newName)
{
    // A refused name is shown to the user, without the window waiting.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    CControlPage::SendSetName(CElemID(elemId()), newName, true);
}

void ControlPage::setDescription(const CCString& text)
{
    CControlPage::SendSetDescription(CElemID(elemId()), text, false);
}

void ControlPage::setRemoteDisplay(bool value)
{
    CControlPage::SendSetEnableDisplay(CElemID(elemId()), value, false);
}

void ControlPageList::_ForEachCached(const std::function<void(const CControlPage&)>& visit) const
{
    TCListEnumConst<CControlPage> walk = CDatabaseClient::GetCurrent()->GetControlPageEnumerator();
    while (const CControlPage* page = walk.Next())
        visit(*page);
}

bool ControlPageList::_IsFiltered(const CControlPage& page) const
{
    // A preview stays on the server when its editor could not remove it (a
    // switch, a lost connection), or it is another client's editor's: not the
    // client's to remove, only to show to no one.
    return page.IsHiddenInUI() || CControlPage::IsPreviewName(page.GetName());
}

const std::vector<ControlPageList::SColumn>& ControlPageList::_Columns() const
{
    static const std::vector<SColumn> columns = {
        { "Name", [](const ControlPage& m) { return m.name(); } },
        { "Notes", [](const ControlPage& m) { return m.description(); } },
    };
    return columns;
}

// ---- the sink ---------------------------------------------------------------------------------

bool CControlPageListSink::HandleServerAdd(const CControlPage& page)
{
    return mList.handleServerAdd(page) != nullptr;
}

void CControlPageListSink::HandleServerRemove(std::uint64_t pageID)
{
    mList.handleServerRemove(pageID);
}

bool CControlPageListSink::HandleServerReplace(std::uint64_t pageID, const CControlPage& page)
{
    const bool shown = mList.handleServerReplace(pageID, page) != nullptr;
    // The control-page client tells the outline nothing of a replace; the
    // outline follows what the list now shows, as for the other lists.
    if (IDataTreeSink* tree = GetDataTreeSink())
        tree->HandleServerReplaceLeaf(kControlPageType, pageID, shown);
    return shown;
}

void CControlPageListSink::HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID)
{
    if (IDataTreeSink* tree = GetDataTreeSink())
        tree->HandleServerAddLeaf(elemType, elemID);
}

void CControlPageListSink::HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType)
{
    if (IDataTreeSink* tree = GetDataTreeSink())
        tree->HandleServerRemoveLeaf(elemID, elemType);
}

void CControlPageListSink::HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID)
{
    if (IDataTreeSink* tree = GetDataTreeSink())
        tree->HandleServerSelectLeaf(elemType, elemID);
}

void CControlPageListSink::UpdateBindingsFor(std::int32_t elemType)
{
    if (IMainWindowSink* window = GetMainWindowSink())
        window->UpdateBindingsFor(elemType);
}
