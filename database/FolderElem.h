#pragma once

// CFolderElem: one folder of an element type. Every element type (action
// groups, devices, schedules, triggers, variables, control pages) has its own
// flat set of folders on the server; an element sits at the top level of its
// type or in one folder of its type. A folder is identified by a unique name
// and a unique ID and sits in no folder itself.
//
// Folder XML, one dictionary named "Folder": "Name" (always), "ID" (when not
// 0), "Description" (when not empty), "DisplayInRemoteUI" (only when false),
// "MetaProps" (when not empty) and "ObjVers" 1 (always). "ObjVers" is not
// consulted when reading.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/ListElem.h"

#include <cstdint>
#include <memory>

class CFolderElem : public CListElem
{
public:
    static constexpr std::int64_t kObjVers = 1;

    // ID 0, no description, shown in remote screens.
    explicit CFolderElem(const CCString& name = CCString());
    CFolderElem(const CFolderElem& other);
    CFolderElem& operator=(const CFolderElem& other);
    ~CFolderElem() override;

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    void Unshare() override;
    // SaveXml and LoadXml.
    CXmlDict WriteElemDict(int form) const override;
    void SED(const CXmlDict& dict) override;

    // The element dictionary of the form plus "ObjVers".
    virtual CXmlDict SaveXml(int form) const;
    // Each element key that is present (once per folder, as SED).
    virtual void LoadXml(const CXmlDict& dict);

    // The folder list word of an element type 0 to 5 ("ActionGroupFolder",
    // "DeviceFolder", "TDTriggerFolder", "TriggerFolder", "VariableFolder",
    // "ControlPageFolder"); any other type: "LowLevelBadParameterError".
    static const CCString& GetFolderListWord(std::int32_t elemType);

    // L + "SetName" ("ID"/"Name", "NewName") and L + "SetDisplayInRemoteUI"
    // ("ID"/"Name", "EnableDisplay"), 10 s, with the folder list word L of
    // the element type. Another type: "LowLevelBadParameterError", nothing sent.
    static void SendSetName(std::int32_t elemType, const CElemID& ref, const CCString& newName, bool wait);
    static void SendSetDisplayInRemoteUI(std::int32_t elemType, const CElemID& ref, bool enable, bool wait);
};
