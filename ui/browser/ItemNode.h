#pragma once

// The base of every element model of the browser: what lists and outlines
// read of an element (ID, name, type, folder, remote display, the plugin
// flags, the colour of its name). Observable by key; the keys are the
// getters' names. The identity fields have no public setters: only the
// models that build nodes change them. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <cstdint>

// The colour a list or an outline draws a name with.
enum class EItemColor {
    kNormal,
    kGray,
    kRed,
};

class ItemNode : public CObservable
{
public:
    // A leaf of element type 1 with ID 0, remote display on and no plugin.
    ItemNode();
    ~ItemNode() override;

    std::uint64_t elemId() const { return mElemId; }
    const CCString& elemIdStr() const { return mElemIdStr; }
    const CCString& name() const { return mName; }
    std::int32_t theType() const { return mElemType; }
    std::uint64_t folderId() const { return mFolderId; }
    bool leaf() const { return mLeaf; }
    bool remoteDisplay() const { return mRemoteDisplay; }
    const CCString& pluginID() const { return mPluginID; }
    const CCString& pluginName() const { return mPluginName; }
    bool pluginAvailable() const { return mPluginAvailable; }
    bool pluginEnabled() const { return mPluginEnabled; }
    bool pluginIsInterface() const { return mPluginIsInterface; }

    // Red for an element of a plugin that is not available, else normal.
    virtual EItemColor itemFontColor() const;

    void setTheType(std::int32_t type);
    void setPluginAvailable(bool value);
    void setPluginEnabled(bool value);
    void setPluginIsInterface(bool value);

    // User edits: an element model sends its own command; nothing changes here.
    virtual void setName(const CCString& name) = 0;
    virtual void setRemoteDisplay(bool value) = 0;

protected:
    // Store without telling: the caller tells the keys once it is done.
    void _setElemId(std::uint64_t id);
    void _setName(const CCString& name) { mName = name; }
    void _setFolderId(std::uint64_t id) { mFolderId = id; }
    void _setRemoteDisplay(bool value) { mRemoteDisplay = value; }
    void _setPluginID(const CCString& id) { mPluginID = id; }
    void _setPluginName(const CCString& name) { mPluginName = name; }
    void _setPluginFlags(bool available, bool enabled, bool isInterface)
    {
        mPluginAvailable = available;
        mPluginEnabled = enabled;
        mPluginIsInterface = isInterface;
    }

private:
    std::uint64_t mElemId = 0;
    CCString mElemIdStr;
    CCString mName;
    std::int32_t mElemType = 1;
    std::uint64_t mFolderId = 0;
    bool mLeaf = true;
    bool mRemoteDisplay = true;
    CCString mPluginID;
    CCString mPluginName;
    bool mPluginAvailable = false;
    bool mPluginEnabled = false;
    bool mPluginIsInterface = false;
};
