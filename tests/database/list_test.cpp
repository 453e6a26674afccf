// The ordered list and its enumerators: order, indexes, copies, stepping and
// erasing, misuse of an enumerator, and the enumeration guard as one table
// over a plain list and a cached list.

#include "database/CachedListClient.h"
#include "database/FolderElem.h"
#include "database/List.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Gives the error thrown by the function, or none if it returns normally. Other exception types
// are not caught and fail the test that called it.
template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// Reads through an enumerator, so it cannot be used while a modifying walk is open on the same
// list. Its own walk is closed again on return.
std::vector<int> Items(const TCList<int>& list)
{
    std::vector<int> out;
    TCListEnumConst<int> walk(list);
    while (const int* item = walk.Next())
        out.push_back(*item);
    return out;
}

TCList<int> ListOf(std::initializer_list<int> items)
{
    TCList<int> list;
    for (int item : items)
        list.AddLast(item);
    return list;
}

// Keeps the text of each line and ignores the number passed with it.
class CLogLines : public ILogSink
{
public:
    void Write(int, const CCString& line) override { lines.push_back(line.GetStdString()); }
    std::vector<std::string> lines;
};

} // namespace

// ---- order, indexes, copies ------------------------------------------------------------

TEST(List, AddsAtEitherEndAndIndexesFromTheFront)
{
    TCList<int> list;
    list.AddLast(2);
    list.Add(3, false);
    // The flag selects the end, true for the front and false for the back. The returned reference
    // is to the stored element.
    int& front = list.Add(1, true);
    EXPECT_EQ(front, 1);
    EXPECT_EQ(Items(list), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.ItemAt(0), 1);
    EXPECT_EQ(list.ItemAt(2), 3);

    // Nodes never move: a reference survives additions anywhere.
    int& middle = list.ItemAt(1);
    // Even numbers go to the front and odd ones to the back, 50 each, so the element at index 1
    // moves to index 51. Writing through the old reference and reading at 51 then shows that both
    // reach the same element.
    for (int i = 0; i < 100; ++i)
        list.Add(i, i % 2 == 0);
    EXPECT_EQ(middle, 2);
    middle = 20;
    EXPECT_EQ(list.ItemAt(51), 20);
}

TEST(List, IndexesOutsideTheListAreNotFound)
{
    // Covers a negative index, the first index past the end and one far beyond, and an empty list,
    // where even 0 is outside.
    const TCList<int> empty;
    const TCList<int> three = ListOf({ 1, 2, 3 });
    const struct
    {
        const TCList<int>* list;
        long index;
    } cases[] = { { &empty, 0 }, { &empty, -1 }, { &three, -1 }, { &three, 3 }, { &three, 1000 } };
    for (const auto& c : cases) {
        // Operation 0 reads, 1 removes and 2 replaces. The changing ones work on a copy, which is
        // then compared with the untouched list.
        for (auto op : { 0, 1, 2 }) {
            TCList<int> copy(*c.list);
            auto error = ErrorOf([&] {
                if (op == 0)
                    (void)c.list->ItemAt(c.index);
                else if (op == 1)
                    copy.RemoveAt(c.index);
                else
                    copy.ReplaceAt(c.index, 9);
            });
            ASSERT_TRUE(error) << c.index << " op " << op;
            EXPECT_EQ(error->GetKind(), kElementNotFoundError);
            EXPECT_EQ(error->GetMessage(), "");
            EXPECT_EQ(Items(copy), Items(*c.list));
            // Both counters must be back at zero, so a failed lookup may not leave the list
            // locked.
            EXPECT_EQ(copy._GetModifyLock() + copy._GetEnumCount(), 0);
        }
    }
}

TEST(List, RemoveAtAndReplaceAtWorkOnTheIndexedElement)
{
    TCList<int> list = ListOf({ 1, 2, 3, 4 });
    list.RemoveAt(0);
    // Indexes refer to the list as it is now: after the first removal it holds 2, 3, 4, so index 2
    // is the element 4.
    list.RemoveAt(2);
    EXPECT_EQ(Items(list), (std::vector<int> { 2, 3 }));
    list.ReplaceAt(1, 30);
    EXPECT_EQ(Items(list), (std::vector<int> { 2, 30 }));
    EXPECT_EQ(list._GetModifyLock(), 0);
    EXPECT_EQ(list._GetEnumCount(), 0);
}

TEST(List, CopiesAndAssignmentsTakeEveryElementAndNoWalk)
{
    TCList<std::string> source;
    for (const char* s : { "a", "b", "c" })
        source.AddLast(s);
    // Stays open until the end of the test, so the source is being walked during the copy and the
    // assignments. Neither is refused, and the open walk is not counted in the copy.
    TCListEnumConst<std::string> walk(source);
    TCList<std::string> copy(source);
    EXPECT_EQ(copy._GetEnumCount(), 0);
    EXPECT_EQ(copy.GetCount(), 3u);

    // The targets hold 0, 1, 3 and 5 elements against 3 in the source, so assignment has to grow
    // the target, fill it exactly and shrink it.
    const struct
    {
        std::vector<std::string> before;
    } cases[] = { { {} }, { { "x" } }, { { "x", "y", "z" } }, { { "v", "w", "x", "y", "z" } } };
    for (const auto& c : cases) {
        TCList<std::string> target;
        for (const auto& s : c.before)
            target.AddLast(s);
        target = source;
        std::vector<std::string> got;
        for (long i = 0; i < static_cast<long>(target.GetCount()); ++i)
            got.push_back(target.ItemAt(i));
        EXPECT_EQ(got, (std::vector<std::string> { "a", "b", "c" })) << c.before.size();
    }

    // The reference avoids the warning some compilers give for a plain copy = copy. An assignment
    // that emptied its target before reading the source would lose the three elements here.
    TCList<std::string>& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetCount(), 3u);
}

TEST(List, PointerListsLeaveTheObjectsAlone)
{
    int a = 1, b = 2;
    {
        TCList<int*> list;
        list.AddLast(&a);
        list.AddLast(&b);
        *list.ItemAt(1) = 20;
        // Drops the pointers and not what they point to. Both integers are local variables, so an
        // attempt to delete them would be an error, and b must keep the 20 written through the
        // list.
        list.Clear();
    }
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 20);
}

// ---- stepping -------------------------------------------------------------------------------

TEST(ListEnum, EmptyListAnswersNoneUntilSomethingIsAddedAtTheBack)
{
    TCList<int> list;
    TCListEnumConst<int> walk(list);
    EXPECT_EQ(walk.Next(), nullptr);
    EXPECT_EQ(walk.Next(), nullptr);
    list.AddLast(1);
    // The walk had already answered none twice, yet it finds the element added since.
    ASSERT_NE(walk.Next(), nullptr);
    EXPECT_EQ(walk.Next(), nullptr);
    // A walk that has ended goes on with what is added at the back.
    list.AddLast(2);
    list.Add(0, true);
    // The 0 went to the front, behind the position of the walk, so the next element is the 2 at
    // the back and after it there is none.
    const int* next = walk.Next();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, 2);
    EXPECT_EQ(walk.Next(), nullptr);
}

TEST(ListEnum, ErasingKeepsTheWalkInStep)
{
    // Erase the elements at these positions while walking once from the front.
    const struct
    {
        // Positions count the steps of the walk, which match the original indexes and do not shift
        // when something is erased. For { 1, 2 } the walk erases 2 and then 3, leaving 1 and 4.
        std::vector<int> eraseAt;
        std::vector<int> left;
    } cases[] = {
        { { 0 }, { 2, 3, 4 } },
        { { 1 }, { 1, 3, 4 } },
        { { 3 }, { 1, 2, 3 } },
        { { 0, 1 }, { 3, 4 } },
        { { 1, 2 }, { 1, 4 } },
        { { 0, 1, 2, 3 }, {} },
    };
    for (const auto& c : cases) {
        TCList<int> list = ListOf({ 1, 2, 3, 4 });
        std::vector<int> seen;
        {
            // The inner scope closes the modifying walk before the contents are read. Reading
            // opens a walk of its own, which would be refused while this one is open.
            TCListEnum<int> walk(list, true);
            int position = 0;
            while (int* item = walk.Next()) {
                seen.push_back(*item);
                // Erasing removes the element just returned, and the next step goes on with its
                // successor. That is why all four values are still seen, whatever is erased.
                if (std::find(c.eraseAt.begin(), c.eraseAt.end(), position) != c.eraseAt.end())
                    walk.Erase();
                ++position;
            }
            // After the end the answer stays none, also when the last element itself was erased.
            EXPECT_EQ(walk.Next(), nullptr);
        }
        EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3, 4 }));
        EXPECT_EQ(Items(list), c.left);
        EXPECT_EQ(list._GetModifyLock(), 0);
    }
}

TEST(ListEnum, ReplaceAssignsInPlaceOnEitherKind)
{
    TCList<int> list = ListOf({ 1, 2 });
    // The read walk runs first and makes the list 10, 2; the modifying one then makes it 100, 2.
    // Replacing is allowed in both modes because no element is added or removed, while erasing
    // needs a modifying walk.
    for (bool modifying : { false, true }) {
        TCListEnum<int> walk(list, modifying);
        walk.Next();
        walk.Replace(modifying ? 100 : 10);
    }
    EXPECT_EQ(Items(list), (std::vector<int> { 100, 2 }));
}

TEST(ListEnum, MisuseIsAnInternalErrorAndChangesNothing)
{
    const struct
    {
        bool modifying;
        // How many times the walk steps before the misuse; 0 means that there is no current
        // element yet.
        int steps;
        bool erase; // else replace
        // The second row breaks two rules at once, with a read walk that has not started. The
        // expected message shows that erasing checks the mode before it checks for a current
        // element.
        const char* message;
    } cases[] = {
        { true, 0, true, "cannot erase before enumeration started" },
        { false, 0, true, "erase not allowed inside enumeration" },
        { false, 1, true, "erase not allowed inside enumeration" },
        { true, 0, false, "cannot replace before enumeration started" },
        { false, 0, false, "cannot replace before enumeration started" },
    };
    for (const auto& c : cases) {
        TCList<int> list = ListOf({ 1, 2 });
        {
            // Closed before the contents are compared, because reading them would be refused under
            // a modifying walk.
            TCListEnum<int> walk(list, c.modifying);
            for (int i = 0; i < c.steps; ++i)
                walk.Next();
            auto error = ErrorOf([&] {
                if (c.erase)
                    walk.Erase();
                else
                    walk.Replace(9);
            });
            ASSERT_TRUE(error) << c.message;
            EXPECT_EQ(error->GetKind(), kInternalError);
            EXPECT_EQ(error->GetMessage(), c.message);
        }
        EXPECT_EQ(Items(list), (std::vector<int> { 1, 2 })) << c.message;
    }
}

TEST(ListEnum, ClosingAfterTheListWasAssignedLogsTheUnderflow)
{
    // Declared before the override that points at it, so the override is gone before the lines are
    // destroyed.
    CLogLines log;
    StLogSinkOverride sink(&log);
    TCList<int> list = ListOf({ 1 });
    {
        TCListEnumConst<int> walk(list);
        // Assignment is not refused under a read walk, and the counter drops from 1 to 0. Closing
        // the walk would take it to -1; instead it must stay at 0 and leave one line in the log,
        // since a destructor is no place to throw.
        list = ListOf({ 2 }); // resets the counters under the open walk
    }
    EXPECT_EQ(list._GetEnumCount(), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("NestedEnumError"), std::string::npos) << log.lines[0];
}

// ---- the enumeration guard --------------------------------------------------------------------

namespace {

using TFolders = TCList<CFolderElem>;
using TCachedFolders = TCList_cachedClient<CFolderElem>;

CFolderElem Folder(std::uint64_t id, const char* name)
{
    CFolderElem folder(name);
    folder.SetID(id);
    return folder;
}

// The kind of walk held open during the act. kConst uses the const enumerator, while kRead and
// kModify use the other one without and with the right to modify.
enum class EOpen { kNothing, kConst, kRead, kModify };
// The order matters: the values index the table of names, and those from kRemoveByID onwards exist
// on the cached list alone. A new act for both lists has to go before that one.
enum class EAct {
    kOpenConst,
    kOpenRead,
    kOpenModify,
    kRemoveAt,
    kReplaceAt,
    kItemAt,
    kClear,
    kAdd,
    kAddLast,
    // The cached list's own changes.
    kRemoveByID,
    kInsertElem,
    kReplaceByID,
};

const char* Name(EAct act)
{
    // Must have the same order and number of entries as the enumeration, because its value is used
    // as the index without a check.
    static const char* names[] = { "open const", "open read", "open modify", "RemoveAt", "ReplaceAt",
        "ItemAt", "Clear", "Add", "AddLast", "RemoveByID", "InsertElem", "ReplaceByID" };
    return names[static_cast<int>(act)];
}

bool CachedOnly(EAct act)
{
    // Depends on the cached list's acts standing together at the end of the enumeration.
    return act >= EAct::kRemoveByID;
}

// Performs one act through the plain list type and lets any error out to the caller. The last
// three acts cast to the cached list; given a plain one, the cast would throw std::bad_cast, which
// ErrorOf does not catch, so CachedOnly has to be asked first.
void Apply(TFolders& list, EAct act)
{
    switch (act) {
    // Opening is the act itself: a refusal is thrown by the constructor, and a walk that did open
    // is closed at the end of the block.
    case EAct::kOpenConst: {
        TCListEnumConst<CFolderElem> walk(list);
        break;
    }
    case EAct::kOpenRead: {
        TCListEnum<CFolderElem> walk(list, false);
        break;
    }
    case EAct::kOpenModify: {
        TCListEnum<CFolderElem> walk(list, true);
        break;
    }
    case EAct::kRemoveAt:
        // Index 1 is folder 2, "B", the same element that the acts by ID work on.
        list.RemoveAt(1);
        break;
    case EAct::kReplaceAt:
        list.ReplaceAt(1, Folder(2, "B2"));
        break;
    case EAct::kItemAt:
        (void)list.ItemAt(1);
        break;
    case EAct::kClear:
        list.Clear();
        break;
    case EAct::kAdd:
        // The folders added here and below have IDs and names that the list does not hold yet, so
        // the cached list has no reason to refuse them as repeats and an error can be put down to
        // the guard.
        list.Add(Folder(9, "Z"), true);
        break;
    case EAct::kAddLast:
        list.AddLast(Folder(10, "Y"));
        break;
    case EAct::kRemoveByID:
        dynamic_cast<TCachedFolders&>(list).RemoveByID(2);
        break;
    case EAct::kInsertElem:
        dynamic_cast<TCachedFolders&>(list).InsertElem(Folder(11, "X"), false, false);
        break;
    case EAct::kReplaceByID:
        dynamic_cast<TCachedFolders&>(list).ReplaceByID(2, Folder(2, "B3"), false);
        break;
    }
}

// Contents and counters as one string, such as "A,B,C, modify 0 enum 0". It reads by index, which
// a modifying walk refuses, so it is taken before a walk is opened or after it is closed.
std::string Snapshot(const TFolders& list)
{
    std::string out;
    for (long i = 0; i < static_cast<long>(list.GetCount()); ++i)
        out += list.ItemAt(i).GetName().GetStdString() + ",";
    return out + " modify " + std::to_string(list._GetModifyLock()) + " enum "
        + std::to_string(list._GetEnumCount());
}

} // namespace

TEST(ListGuard, TableOfOpenWalksAndTheChangesTheyRefuse)
{
    using O = EOpen;
    using A = EAct;
    // The table pairs each of the 4 states with each of the 12 acts. A read walk refuses what
    // takes elements away or opens a modifying walk. A modifying walk also refuses further read
    // walks and the two remaining acts by index, even ItemAt. Adding, inserting and ReplaceByID
    // pass in every state.
    const struct
    {
        EOpen open;
        EAct act;
        bool refused;
    } cases[] = {
        // No walk open: nothing is refused.
        { O::kNothing, A::kOpenConst, false },
        { O::kNothing, A::kOpenRead, false },
        { O::kNothing, A::kOpenModify, false },
        { O::kNothing, A::kRemoveAt, false },
        { O::kNothing, A::kReplaceAt, false },
        { O::kNothing, A::kItemAt, false },
        { O::kNothing, A::kClear, false },
        { O::kNothing, A::kAdd, false },
        { O::kNothing, A::kAddLast, false },
        { O::kNothing, A::kRemoveByID, false },
        { O::kNothing, A::kInsertElem, false },
        { O::kNothing, A::kReplaceByID, false },
        // A read-only walk: reading and adding go on, removal and clearing wait.
        { O::kConst, A::kOpenConst, false },
        { O::kConst, A::kOpenRead, false },
        { O::kConst, A::kOpenModify, true },
        { O::kConst, A::kRemoveAt, true },
        { O::kConst, A::kReplaceAt, false },
        { O::kConst, A::kItemAt, false },
        { O::kConst, A::kClear, true },
        { O::kConst, A::kAdd, false },
        { O::kConst, A::kAddLast, false },
        { O::kConst, A::kRemoveByID, true },
        { O::kConst, A::kInsertElem, false },
        { O::kConst, A::kReplaceByID, false },
        // A non-modifying TCListEnum counts as a read walk.
        { O::kRead, A::kOpenConst, false },
        { O::kRead, A::kOpenRead, false },
        { O::kRead, A::kOpenModify, true },
        { O::kRead, A::kRemoveAt, true },
        { O::kRead, A::kReplaceAt, false },
        { O::kRead, A::kItemAt, false },
        { O::kRead, A::kClear, true },
        { O::kRead, A::kAdd, false },
        { O::kRead, A::kAddLast, false },
        { O::kRead, A::kRemoveByID, true },
        { O::kRead, A::kInsertElem, false },
        { O::kRead, A::kReplaceByID, false },
        // A modifying walk excludes every other walk; adding still goes on.
        { O::kModify, A::kOpenConst, true },
        { O::kModify, A::kOpenRead, true },
        { O::kModify, A::kOpenModify, true },
        { O::kModify, A::kRemoveAt, true },
        { O::kModify, A::kReplaceAt, true },
        { O::kModify, A::kItemAt, true },
        { O::kModify, A::kClear, true },
        { O::kModify, A::kAdd, false },
        { O::kModify, A::kAddLast, false },
        { O::kModify, A::kRemoveByID, true },
        { O::kModify, A::kInsertElem, false },
        { O::kModify, A::kReplaceByID, false },
    };

    for (const auto& c : cases) {
        // Both lists are new for each row, so what an accepted act changed cannot reach the next
        // row.
        TFolders plain;
        TCachedFolders cached(1, "Folder", "DeviceFolder");
        std::vector<TFolders*> lists { &cached };
        if (!CachedOnly(c.act))
            lists.push_back(&plain);
        for (TFolders* list : lists) {
            // The lists are filled through the base type, yet the acts by ID and FindByID must
            // find folder 2 afterwards, so adding has to keep the maps of the cached list up to
            // date.
            for (auto [id, name] : { std::pair { 1, "A" }, { 2, "B" }, { 3, "C" } })
                list->AddLast(Folder(id, name));
            const std::string where = std::string(Name(c.act)) + " with walk " + std::to_string(int(c.open))
                + (list == &cached ? " (cached)" : " (plain)");

            const std::string before = Snapshot(*list);
            // Held by pointer so that the walk can be opened in one of several ways and closed at
            // a chosen moment, before the final checks.
            std::unique_ptr<TCListEnumConst<CFolderElem>> constWalk;
            std::unique_ptr<TCListEnum<CFolderElem>> walk;
            if (c.open == O::kConst) {
                constWalk = std::make_unique<TCListEnumConst<CFolderElem>>(*list);
                // Puts the walk on the first element, A, while the acts on a single element aim at
                // B. The refusal therefore concerns the open walk as such and not the element it
                // stands on.
                constWalk->Next();
            } else if (c.open != O::kNothing) {
                walk = std::make_unique<TCListEnum<CFolderElem>>(*list, c.open == O::kModify);
                walk->Next();
            }
            auto error = ErrorOf([&] { Apply(*list, c.act); });
            if (c.refused) {
                ASSERT_TRUE(error) << where;
                EXPECT_EQ(error->GetKind(), kNestedEnumError) << where;
                EXPECT_EQ(error->GetMessage(), "") << where;
                // The counters are unchanged too (read with the walk still open).
                EXPECT_EQ(list->GetCount(), 3u) << where;
                // A walk raises one counter only: a modifying walk gives 1 and 0, a read walk of
                // either type 0 and 1. A refused attempt that had raised a counter before throwing
                // would show here as a higher number.
                EXPECT_EQ(list->_GetModifyLock(), c.open == O::kModify ? 1 : 0) << where;
                EXPECT_EQ(list->_GetEnumCount(), c.open == O::kConst || c.open == O::kRead ? 1 : 0) << where;
                // A cached list keeps its maps too.
                if (list == &cached) {
                    // Matters for RemoveByID above all: the element must not leave the lookup by
                    // ID when its removal from the list is refused.
                    EXPECT_NE(cached.FindByID(2), nullptr) << where;
                }
            } else {
                // The message is built only if the check fails, so the error is read only when
                // there is one.
                EXPECT_FALSE(error) << where << ": " << error->GetDescription().GetStdString();
            }
            // Resetting a pointer that holds no walk does nothing, so both can be reset whatever
            // the row opened. The walk must be closed before the snapshot and the clearing below,
            // which it could refuse.
            constWalk.reset();
            walk.reset();
            EXPECT_EQ(list->_GetModifyLock() + list->_GetEnumCount(), 0) << where;
            if (c.refused) {
                // Compared for refused acts alone, because an accepted one may rightly have
                // changed the contents.
                EXPECT_EQ(Snapshot(*list), before) << where;
            }
            // Once every walk is closed, clearing works again.
            EXPECT_FALSE(ErrorOf([&] { list->Clear(); })) << where;
        }
    }
}
