#pragma once

// CVariableElem: the client's copy of one server variable, a named value
// tagged "Variable". The server owns variables; the client changes them only
// through the senders below and its cached copy only through the server's
// broadcasts.
//
// A variable name is not empty and holds no space; SetName and every load
// check it. The value is handled as text, whatever type the XML node has.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/ListElem.h"

#include <memory>

class CVariableElem : public CListElem
{
public:
    // The name is stored unchecked (loading starts from an empty name).
    CVariableElem(const CCString& name, const CCString& value, bool readOnly);
    CVariableElem(const CVariableElem& other);
    CVariableElem& operator=(const CVariableElem& other) = default;
    ~CVariableElem() override;

    // ---- CListElem -------------------------------------------------------------
    // Copies share the Value node.
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    void Unshare() override;
    // ValidateName first: a refused name leaves the element unchanged.
    void SetName(const CCString& name) override;
    // The "Variable" dictionary; both forms are the same.
    CXmlDict WriteElemDict(int form) const override;
    // Forwards to _SED.
    void SED(const CXmlDict& dict) override;

    // ---- value -----------------------------------------------------------------
    // The Value node's text.
    const CCString& GetValue() const { return mValue.GetValue(); }
    // The node as written ("Value", of whatever type it was read with).
    const CXmlContainer& GetValueNode() const { return mValue; }
    // Local copy only: a string node holding the text.
    void SetValue(const CCString& text);
    // Local copy only: a bool node reading "true" or "false".
    void SetValueBool(bool value);
    bool GetReadOnly() const { return mReadOnly; }

    // An empty name: "InvalidParameterError" "variable names must be
    // non-empty"; a name holding a space: "InvalidParameterError" "variable
    // names may not contain spaces". Nothing else is refused.
    static void ValidateName(const CCString& name);

    // ---- senders (10 s; the caller chooses whether to wait) ---------------------
    // "VariableSetName" with "NewName".
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    // "VariableSetDisplayInRemoteUI" with "EnableDisplay".
    static void SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait);
    // "SetVariableValue" with "Value" and "SelectElem".
    static void SendSetValue(const CElemID& ref, const CCString& value, bool selectElem, bool wait);

    // "Variable", the tag and list word.
    static const CCString& GetElementTag();
    // "VariableFolder", the list word of the variables' folder list.
    static const CCString& GetFolderListWord();

protected:
    // Loads a "Variable" dictionary. The name is checked before any field
    // changes, so a refused dictionary leaves the element as it was.
    virtual void _SED(const CXmlDict& dict);

private:
    CXmlContainer mValue;
    bool mReadOnly;
};
