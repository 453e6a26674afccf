#pragma once

// The model of one variable (a leaf of the variables list) or, in the
// variables outline, of one variable folder; VarList lists every variable.
// Setters send the server's command; the model changes with the broadcast.
// Main thread only.

#include "ui/browser/ElemModel.h"
#include "ui/browser/SimpleElemList.h"

#include <memory>
#include <string>
#include <vector>

class CFolderElem;
class CVariableElem;

class VarElem : public CElemModel
{
public:
    explicit VarElem(const CVariableElem& variable);
    explicit VarElem(const CFolderElem& folder);
    static std::shared_ptr<VarElem> MakeFallback(const CVariableElem& variable);
    ~VarElem() override;

    // Re-reads the variable; a variable that cannot be read keeps its name and ID.
    void replaceFromElem(const CVariableElem& variable);
    static const std::vector<std::string>& ChangeKeys();

    bool isFolder() const { return mIsFolder; }
    // A single space for a folder node; empty for an empty value.
    CCString value() const;
    bool valueReadOnly() const { return mValueReadOnly; }
    // The folder's name from the mirror; "(None)" for the top level, empty
    // while no database is synchronised.
    CCString folderName() const;

    void setName(const CCString& name) override;
    void setValue(const CCString& value);
    void setRemoteDisplay(bool value) override;

private:
    struct SFallback
    {
    };
    VarElem(const CVariableElem& variable, SFallback);

    CCString mValue;
    bool mValueReadOnly = false;
    bool mIsFolder = false;
};

class VarList : public TSimpleElemList<VarElem, CVariableElem>
{
public:
    enum EColumn
    {
        kColName,
        kColValue,
        kColFolder,
    };

protected:
    void _ForEachCached(const std::function<void(const CVariableElem&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - VarModel"; }
    const std::vector<SColumn>& _Columns() const override;
};

using CVariableViewSink = TListViewSink<VarList, CVariableElem>;
