#pragma once

// What a list pane shows of its list while a node of the main outline is
// selected: every element under the selected folder, or the whole list for a
// base folder. The folder is kept by type and ID, not by node, because the
// outline rebuilds its nodes when it reloads. Main thread only.

#include "ui/browser/ItemNode.h"

#include <cstdint>

struct SFolderScope
{
    std::int32_t elemType = -1;
    std::uint64_t folderId = 0; // 0: the whole list

    // The scope of a selected outline node: a folder narrows, anything else
    // (a base folder, a leaf, no node) shows the whole list.
    static SFolderScope Of(const ItemNode* node)
    {
        if (!node || !node->folder())
            return SFolderScope();
        return SFolderScope { node->theType(), node->elemId() };
    }

    bool wholeList() const { return folderId == 0; }

    // The element lies under the folder in the outline now.
    bool shows(const ItemNode& elem) const
    {
        if (wholeList())
            return true;
        for (const ItemNode* up = elem.parent(); up; up = up->parent())
            if (up->folder() && up->theType() == elemType && up->elemId() == folderId)
                return true;
        return false;
    }

    bool operator==(const SFolderScope& other) const
    {
        return elemType == other.elemType && folderId == other.folderId;
    }
    bool operator!=(const SFolderScope& other) const { return !(*this == other); }
};
