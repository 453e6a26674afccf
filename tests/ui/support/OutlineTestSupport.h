/*
 * Feeds an outline from six in-memory leaf lists, one for each element type from 0 to 5, and
 * collects what Qt's model tester reports. A test loads the lists from the client's mirror and
 * keeps the sinks alive, so that adds, removals and replacements reach the same lists. The type
 * number is the array index throughout, so the reload and the sinks must agree on it. Control
 * pages (5) have no sink and change only through a reload or a direct call.
 */
#pragma once

// A stand-in for the browser's list models, as far as the outline needs them:
// plain leaves (type, ID, name, folder ID) made from the mirror's caches and
// kept current through the list-model sinks. A test can make the "list model"
// hide elements by name, as the real ones hide internal schedules.

#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "ui/browser/OutlineModel.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace outline_test {

// The outline's tests need a GUI application (fonts and colours), offscreen.
class QtGuiEnvironment : public ::testing::Environment
{
public:
    // The platform is set before the application is built, because Qt reads it then. The final 0
    // keeps a value already present in the environment.
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
        // lives, well past the end of this method.
        static int argc = 1;
        static char arg0[] = "orvane-outline-test";
        static char* argv[] = { arg0, nullptr };
        mApp = new QGuiApplication(argc, argv);
    }
    void TearDown() override
    {
        delete mApp;
        mApp = nullptr;
    }

private:
    QGuiApplication* mApp = nullptr;
};

template <typename E> ItemNode::TNodePtr MakeLeaf(int elemType, const E& elem)
{
    auto node = std::make_shared<ItemNode>();
    node->_setElemId(elem.GID());
    node->_setName(elem.GetName());
    node->_setFolderId(elem.GetFolderID());
    node->setTheType(elemType);
    return node;
}

class CLeafLists : public IOutlineLeafSource
{
public:
    std::optional<ItemNode::TNodeArray> outlineLeaves(int elemType) override
    {
        // No value means the type is unknown, which differs from an empty array for a known type
        // without elements.
        if (elemType < 0 || elemType > 5)
            return std::nullopt;
        return lists[static_cast<std::size_t>(elemType)];
    }
    ItemNode::TNodePtr outlineLeaf(int elemType, std::uint64_t elemID) override
    {
        // Replace looks its node up through here, so it throws too while this is set, unless the
        // new name is hidden.
        if (failing)
            throw std::runtime_error("list model failed");
        if (elemType < 0 || elemType > 5)
            return nullptr;
        for (const auto& node : lists[static_cast<std::size_t>(elemType)])
            if (node->elemId() == elemID)
                return node;
        return nullptr;
    }

    // Returns false for a hidden name, which the sink passes on to its caller. Ids are not checked
    // for duplicates: a second add of one id makes a second leaf.
    template <typename E> bool Add(int elemType, const E& elem)
    {
        if (Hides(elem.GetName()))
            return false;
        lists[static_cast<std::size_t>(elemType)].push_back(MakeLeaf(elemType, elem));
        return true;
    }
    void Remove(int elemType, std::uint64_t elemID)
    {
        // The type is not range-checked here, unlike in the look-ups. An unknown id leaves the
        // list unchanged.
        auto& list = lists[static_cast<std::size_t>(elemType)];
        list.erase(std::remove_if(
                       list.begin(), list.end(), [elemID](const auto& n) { return n->elemId() == elemID; }),
            list.end());
    }
    // Updates the node in place, as the element models do.
    template <typename E> bool Replace(int elemType, std::uint64_t elemID, const E& elem)
    {
        // A rename can hide an element: with the prefix "x", changing "Lamp" to "xLamp" drops the
        // leaf and returns false.
        if (Hides(elem.GetName())) {
            Remove(elemType, elemID);
            return false;
        }
        if (ItemNode::TNodePtr node = outlineLeaf(elemType, elemID)) {
            node->_setName(elem.GetName());
            node->_setFolderId(elem.GetFolderID());
            return true;
        }
        // Reached when no leaf exists, for instance because the old name was hidden and the new
        // one is not. The leaf goes to the end of the list.
        return Add(elemType, elem);
    }
    // Makes new nodes even for elements already listed, so a node pointer kept from before is no
    // longer the one later replacements update.
    template <typename E> void Reload(int elemType, TCListEnumConst<E> walk)
    {
        auto& list = lists[static_cast<std::size_t>(elemType)];
        list.clear();
        while (const E* elem = walk.Next())
            if (!Hides(elem->GetName()))
                list.push_back(MakeLeaf(elemType, *elem));
    }
    void ReloadAll()
    {
        const CDatabaseClient& db = *CDatabaseClient::GetCurrent();
        Reload(0, db.GetActionGroupEnumerator());
        Reload(1, db.GetDeviceEnumerator());
        Reload(2, db.GetScheduleEnumerator());
        Reload(3, db.GetTriggerEnumerator());
        Reload(4, db.GetVariableEnumerator());
        Reload(5, db.GetControlPageEnumerator());
    }
    bool Hides(const CCString& name) const
    {
        // Searching backwards from position 0 can match only at the start: "x" hides "xLamp" but
        // not "Lampx". A null prefix hides nothing.
        return hidePrefix && name.GetStdString().rfind(hidePrefix, 0) == 0;
    }

    std::array<ItemNode::TNodeArray, 6> lists;
    const char* hidePrefix = nullptr;
    bool failing = false;
};

template <typename T> class TListSink : public IListModelSink<T>
{
public:
    TListSink(CLeafLists& lists, int elemType)
        : mLists(lists)
        , mType(elemType)
        , mOverride(this)
    {
    }
    bool HandleServerAdd(const T& elem) override { return mLists.Add(mType, elem); }
    void HandleServerRemove(std::uint64_t elemID) override { mLists.Remove(mType, elemID); }
    bool HandleServerReplace(std::uint64_t elemID, const T& elem) override
    {
        return mLists.Replace(mType, elemID, elem);
    }
    // Does nothing, so after a full reload the test has to call ReloadAll itself.
    void ReloadListData() override { }

private:
    CLeafLists& mLists;
    int mType;
    // Declared last, so it is built after the list reference and type are set, and destroyed
    // before them.
    StListModelSinkOverride<T> mOverride;
};

// The five list-model sinks over one set of leaf lists, registered while it lives.
struct CListSinks
{
    explicit CListSinks(CLeafLists& lists)
        : actionGroups(lists, 0)
        , devices(lists, 1)
        , schedules(lists, 2)
        , triggers(lists, 3)
        , variables(lists, 4)
    {
    }
    TListSink<CActionGroup> actionGroups;
    TListSink<CDeviceWrapper> devices;
    TListSink<CEventSchedule> schedules;
    TListSink<CEventWrapper> triggers;
    TListSink<CVariableElem> variables;
};

// Qt's model tester, its complaints collected instead of aborting.
class CModelChecker
{
public:
    explicit CModelChecker(QAbstractItemModel* model)
    {
        // Set before the tester is built, because the tester already checks the model in its
        // constructor. The pointer is static as Qt's handler is a plain function, so only one
        // checker can be in use at a time.
        sLines = &mLines;
        mPrevious = qInstallMessageHandler(&CModelChecker::Handle);
        mTester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CModelChecker()
    {
        // The tester goes while the handler is still installed, so anything it says on the way out
        // is still collected.
        mTester.reset();
        qInstallMessageHandler(mPrevious);
        sLines = nullptr;
    }
    const std::vector<std::string>& Complaints() const { return mLines; }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Keeps every warning or worse raised while the checker lives, not just the tester's, and
        // does not pass it to the previous handler.
        if (sLines && type != QtDebugMsg && type != QtInfoMsg)
            sLines->push_back(text.toStdString());
    }
    static inline std::vector<std::string>* sLines = nullptr;
    std::vector<std::string> mLines;
    QtMessageHandler mPrevious = nullptr;
    std::unique_ptr<QAbstractItemModelTester> mTester;
};

} // namespace outline_test
