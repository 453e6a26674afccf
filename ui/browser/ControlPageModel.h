#pragma once

// The model of one control page and the list of the pages a user sees (a page
// hidden in the user interface, or a page editor's preview, is never a row);
// and the control-page list's view sink, which hands the outline and
// main-window calls on to their own sinks. Setters send the server's command; the model changes with the
// broadcast. Main thread only.

#include "ui/browser/ElemModel.h"
#include "ui/browser/SimpleElemList.h"

#include "controlpages/ControlPageViewSink.h"

#include <memory>
#include <string>
#include <vector>

class CControlPage;

class ControlPage : public CElemModel
{
public:
    explicit ControlPage(const CControlPage& page);
    static std::shared_ptr<ControlPage> MakeFallback(const CControlPage& page);
    ~ControlPage() override;

    void replaceFromElem(const CControlPage& page);
    static const std::vector<std::string>& ChangeKeys();

    const CCString& description() const { return mDescription; }
    const CCString& controlViewIdentifier() const { return mControlViewIdentifier; }

    void setName(const CCString& name) override;
    void setDescription(const CCString& text);
    void setRemoteDisplay(bool value) override;

private:
    CCString mDescription;
    CCString mControlViewIdentifier { "basic" };
};

class ControlPageList : public TSimpleElemList<ControlPage, CControlPage>
{
public:
    enum EColumn
    {
        kColName,
        kColDescription,
    };

protected:
    void _ForEachCached(const std::function<void(const CControlPage&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - ControlPageModel"; }
    bool _IsFiltered(const CControlPage& page) const override;
    const std::vector<SColumn>& _Columns() const override;
};

class CControlPageListSink : public IControlPageViewSink
{
public:
    explicit CControlPageListSink(ControlPageList& list)
        : mList(list)
    {
    }
    bool HandleServerAdd(const CControlPage& page) override;
    void HandleServerRemove(std::uint64_t pageID) override;
    bool HandleServerReplace(std::uint64_t pageID, const CControlPage& page) override;
    void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID) override;
    void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType) override;
    void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID) override;
    void UpdateBindingsFor(std::int32_t elemType) override;

    ControlPageList& GetList() { return mList; }

private:
    ControlPageList& mList;
};
