#pragma once

// The database client as the application core sees it: the mirror of the
// server's element and folder lists that exists while the client is
// synchronised. The core creates one at every synchronisation (through the
// registered factory) and deletes it when the connection ends.
//
// The database layer's CDatabaseClient derives from this base and registers
// its factory at start-up. Until then, and
// in tests that need no element model, the core uses CListDatabaseClient: it
// loads every list in the order of a full synchronisation and answers
// name and ID look-ups from what it loaded.

#include "client/ElemTypes.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <functional>
#include <memory>

class CCError;

// Plugin devices use this protocol, plugin triggers this class.
inline constexpr std::int64_t kPluginDeviceProtocol = 999;
inline constexpr std::int64_t kPluginTriggerClass = 598;

class CDatabaseClientBase
{
public:
    using TElemVisitor = std::function<void(const CCString& elemName, const CCString& pluginId)>;

    CDatabaseClientBase();
    // Unregisters the client's handlers and drops its lists.
    virtual ~CDatabaseClientBase();
    CDatabaseClientBase(const CDatabaseClientBase&) = delete;
    CDatabaseClientBase& operator=(const CDatabaseClientBase&) = delete;

    // Loads every list in full: action groups, devices, schedules, triggers,
    // variables, control pages, then the folder lists of types 0 to 5. A
    // failed request throws and leaves the lists loaded so far.
    virtual void FetchAllLists() = 0;

    // Asks the server to upload the actions to the interface ("SuppressErrorDialogs",
    // "OnlyIfDirty", 60 s); true when an upload started ("UploadComplete"
    // follows when it ends).
    virtual bool UploadActionsToInterface(bool suppressErrorDialogs, bool onlyIfDirty);

    // The cached element's ID for a name (types 0 to 5). Another type:
    // "LowLevelBadParameterError"; an unknown name: "ElementNotFoundError"
    // when it must exist, else 0.
    virtual unsigned long LookupIDByName(int elemType, const CCString& name, bool mustExist) = 0;
    // The cached element's name for an ID, by the same rules (empty when absent).
    virtual CCString LookupNameByID(int elemType, unsigned long id, bool mustExist) = 0;

    // "GetNewUniqueGroupId" (20 s): the server's next group ID.
    virtual std::uint64_t GetNewUniqueGroupId();

    // Asks the server, without waiting, for the name of a scene (controller
    // group) of the INSTEON interface; the handler gets the name (empty when
    // it has none) or the error on the main thread. False when this client
    // cannot ask (nothing is sent and the handler is never called).
    using TSceneNameHandler = std::function<void(const CCString& name, const CCError* error)>;
    virtual bool RequestSceneName(std::uint16_t groupNum, TSceneNameHandler handler);

    // Calls the visitor, in list order, for every plugin device (protocol
    // 999) and every plugin trigger (class 598): the element's name and
    // plugin ID. The lists must not change during a walk.
    virtual void VisitPluginDevices(const TElemVisitor& visitor) const = 0;
    virtual void VisitPluginTriggers(const TElemVisitor& visitor) const = 0;
};

using TDatabaseClientFactory = std::function<std::unique_ptr<CDatabaseClientBase>()>;

// Replaces the factory and returns the previous one; an empty one restores
// CListDatabaseClient.
TDatabaseClientFactory SetDatabaseClientFactory(TDatabaseClientFactory factory);
// A new client from the registered factory.
std::unique_ptr<CDatabaseClientBase> CreateDatabaseClient();

// The least database client: the raw element dictionaries of every list.
class CListDatabaseClient : public CDatabaseClientBase
{
public:
    // The full-load requests of the six element lists, in load order.
    static const char* const kFullLoadRequests[6];
    static constexpr std::uint32_t kFullLoadTimeoutSec = 60;

    CListDatabaseClient();
    ~CListDatabaseClient() override;

    void FetchAllLists() override;
    unsigned long LookupIDByName(int elemType, const CCString& name, bool mustExist) override;
    CCString LookupNameByID(int elemType, unsigned long id, bool mustExist) override;
    void VisitPluginDevices(const TElemVisitor& visitor) const override;
    void VisitPluginTriggers(const TElemVisitor& visitor) const override;

    // The loaded list of an element type 0 to 5, and its folder list.
    const CXmlVector& GetElemList(int elemType) const;
    const CXmlVector& GetFolderList(int elemType) const;

private:
    static void _CheckType(int elemType);

    CXmlVector mElems[6];
    CXmlVector mFolders[6];
};
