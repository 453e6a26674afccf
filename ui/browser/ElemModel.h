#pragma once

// What every element model of the lists reads the same way (name, ID, folder,
// remote display) and how it swaps a re-read snapshot in: read aside, then
// take it whole and tell the model's change keys (and "name" when it
// changed), so a failing read leaves nothing half-changed. Main thread only.

#include "ui/browser/ItemNode.h"

#include "foundation/CCString.h"

#include <cstdint>
#include <string>
#include <vector>

struct SElemIdentity
{
    CCString name;
    std::uint64_t elemId = 0;
    std::uint64_t folderId = 0;
    bool remoteDisplay = false;
};

// E is a CListElem or a CListElemWrapper; the element's refusals reach the caller.
template <typename E> SElemIdentity ReadElemIdentity(const E& elem)
{
    SElemIdentity id;
    if (elem.UsesNameKeys())
        id.name = elem.GetName();
    if (elem.UsesIDKeys())
        id.elemId = elem.GID();
    if (elem.UsesFolderIDs())
        id.folderId = elem.GetFolderID();
    id.remoteDisplay = elem.GetDisplayInRemoteUI();
    return id;
}

class CElemModel : public ItemNode
{
protected:
    explicit CElemModel(std::int32_t elemType) { setTheType(elemType); }

    void _TakeIdentity(const SElemIdentity& id)
    {
        _setName(id.name);
        _setElemId(id.elemId);
        _setFolderId(id.folderId);
        _setRemoteDisplay(id.remoteDisplay);
    }
    // After a replace: "name" first when it changed, then the change keys.
    void _TellReplaced(const CCString& oldName, const std::vector<std::string>& keys) const
    {
        if (name() != oldName)
            NotifyChanged("name");
        NotifyChanged(keys);
    }
};
