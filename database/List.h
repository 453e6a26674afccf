#pragma once

// TCList<T>: the ordered container behind every list the core holds by value
// (the mirrored server lists, the steps of an action group, the rules of a
// condition list, the page elements of a control page, the window registry).
// Elements keep the order in which they were added and live in nodes that
// never move, so a reference to an element stays valid until that element is
// removed.
//
// The list protects a walk in progress. It counts the read walks that are open
// (read-only enumerators, non-modifying TCListEnum, an ItemAt walk) and the
// modifying walks (its modify lock), and refuses, with "NestedEnumError", any
// change that would pull an element out from under an open walk:
//
//   action                                   refused when            held while it lasts
//   open TCListEnumConst / non-modifying     modify lock > 0         enumeration count + 1
//     TCListEnum
//   open a modifying TCListEnum, RemoveAt    modify + enum > 0       modify lock + 1
//   ReplaceAt                                modify lock > 0         enumeration count + 1
//   ItemAt (after the index check)           modify lock >= 1        enumeration count + 1
//   Clear                                    modify + enum > 0       none
//   Add, AddLast, destructor                 never                   none
//
// Several read walks may be open at once; a modifying walk excludes every other
// walk. The counters guard against re-entrant use on the one thread that owns
// the list (a handler that changes a list while its caller walks it); a list
// is never shared between threads.
//
// When T is a pointer type the list stores the pointers only.

#include "foundation/CCError.h"

#include <cstdint>
#include <iterator>
#include <list>

template <typename T> class TCListEnum;
template <typename T> class TCListEnumConst;

// Out of line, so that every instance of the templates shares them.
namespace listdetail {
[[noreturn]] void ThrowNestedEnum();
[[noreturn]] void ThrowIndexOutOfRange();
[[noreturn]] void ThrowEnumMisuse(const char* message);
// An enumerator found its counter already at 0 when it closed.
void ReportCounterUnderflow(const char* context) noexcept;
} // namespace listdetail

template <typename T> class TCList
{
public:
    using TNodes = std::list<T>;
    using TPosition = typename TNodes::iterator;

    TCList() = default;
    // Copies every element in order; the copy starts with no walk open.
    TCList(const TCList& other)
        : mNodes(other.mNodes)
    {
    }
    virtual ~TCList() = default;

    // Assigns the elements pairwise from the front, appends copies of what the
    // other has beyond this list's length and destroys what this list has
    // beyond the other's. Both counters are reset afterwards, so a list is
    // assigned only while no enumerator of it is open.
    TCList& operator=(const TCList& other)
    {
        if (this == &other)
            return *this;
        auto mine = mNodes.begin();
        auto theirs = other.mNodes.begin();
        for (; mine != mNodes.end() && theirs != other.mNodes.end(); ++mine, ++theirs)
            *mine = *theirs;
        if (theirs != other.mNodes.end())
            mNodes.insert(mNodes.end(), theirs, other.mNodes.end());
        else
            mNodes.erase(mine, mNodes.end());
        mModifyLock = 0;
        mEnumCount = 0;
        return *this;
    }

    // Destroys every element; "NestedEnumError" while any walk is open, the
    // list staying as it was.
    virtual void Clear()
    {
        if (mModifyLock + mEnumCount > 0)
            listdetail::ThrowNestedEnum();
        mNodes.clear();
    }

    // Copies the element in, before the first element or after the last one.
    // Never refused, also while walks are open (nodes do not move).
    virtual T& Add(const T& elem, bool atFront = false) { return *_LinkCopy(elem, atFront); }
    T& AddLast(const T& elem) { return Add(elem, false); }

    std::uint64_t GetCount() const { return mNodes.size(); }

    // The element at the index (0 = first). An index outside the list:
    // "ElementNotFoundError"; then, while a modifying walk is open,
    // "NestedEnumError".
    T& ItemAt(long index) { return *_Walk(mNodes, index); }
    const T& ItemAt(long index) const { return *_Walk(mNodes, index); }

    // Erases the element at the index through a modifying walk.
    void RemoveAt(long index)
    {
        _CheckIndex(index);
        TCListEnum<T> walk(*this, true);
        for (long i = 0; i <= index; ++i)
            walk.Next();
        walk.Erase();
    }

    // Assigns the element to the one at the index through a read walk.
    void ReplaceAt(long index, const T& elem)
    {
        _CheckIndex(index);
        TCListEnum<T> walk(*this, false);
        for (long i = 0; i <= index; ++i)
            walk.Next();
        walk.Replace(elem);
    }

    // The counters, for diagnostics and tests.
    std::int32_t _GetModifyLock() const { return mModifyLock; }
    std::int32_t _GetEnumCount() const { return mEnumCount; }

protected:
    // Links a copy of the element in and answers its position.
    TPosition _LinkCopy(const T& elem, bool atFront)
    {
        return mNodes.insert(atFront ? mNodes.begin() : mNodes.end(), elem);
    }
    TPosition _LinkMoved(T&& elem, bool atFront)
    {
        return mNodes.insert(atFront ? mNodes.begin() : mNodes.end(), std::move(elem));
    }
    // Unlinks and destroys the element at the position.
    void _Unlink(TPosition position) { mNodes.erase(position); }
    // Exchanges the elements with the given ones; "NestedEnumError" while any
    // walk is open, nothing exchanged. Positions stay valid in their new list.
    void _SwapNodes(TNodes& nodes)
    {
        if (_IsWalked())
            listdetail::ThrowNestedEnum();
        mNodes.swap(nodes);
    }

    // How an enumerator erases the element it stands on, and how it replaces
    // one. A list that keeps indexes beside its elements overrides both, so
    // that no road into the list leaves its indexes behind.
    virtual void _EraseElem(TPosition position) { _Unlink(position); }
    virtual void _AssignElem(TPosition position, const T& elem) { *position = elem; }

    // Holds the modify lock for one change made outside an enumerator;
    // "NestedEnumError" while any walk is open.
    class StModifyLock
    {
    public:
        explicit StModifyLock(TCList& list)
            : mList(list)
        {
            if (mList.mModifyLock + mList.mEnumCount > 0)
                listdetail::ThrowNestedEnum();
            ++mList.mModifyLock;
        }
        ~StModifyLock() { --mList.mModifyLock; }
        StModifyLock(const StModifyLock&) = delete;
        StModifyLock& operator=(const StModifyLock&) = delete;

    private:
        TCList& mList;
    };

    TPosition _Begin() { return mNodes.begin(); }
    TPosition _End() { return mNodes.end(); }

    bool _IsWalked() const { return mModifyLock + mEnumCount > 0; }

private:
    friend class TCListEnum<T>;
    friend class TCListEnumConst<T>;

    void _CheckIndex(long index) const
    {
        if (index < 0 || static_cast<std::uint64_t>(index) >= mNodes.size())
            listdetail::ThrowIndexOutOfRange();
    }

    template <typename TNodesRef> auto _Walk(TNodesRef& nodes, long index) const
    {
        _CheckIndex(index);
        if (mModifyLock >= 1)
            listdetail::ThrowNestedEnum();
        // Counted as a read walk while it steps, and given back on every path.
        struct StCount
        {
            std::int32_t& count;
            explicit StCount(std::int32_t& c)
                : count(c)
            {
                ++count;
            }
            ~StCount() { --count; }
        } counting(mEnumCount);
        return std::next(nodes.begin(), index);
    }

    TNodes mNodes;
    // Walks of a const list count too.
    mutable std::int32_t mModifyLock = 0;
    mutable std::int32_t mEnumCount = 0;
};

// Walks a list; may erase or replace the element it stands on. Opened for
// modification it holds the list's modify lock, otherwise it counts as a read
// walk (and may still replace, but not erase).
template <typename T> class TCListEnum
{
public:
    TCListEnum(TCList<T>& list, bool forModification)
        : mList(list)
        , mForModification(forModification)
    {
        if (forModification) {
            if (mList.mModifyLock + mList.mEnumCount > 0)
                listdetail::ThrowNestedEnum();
            ++mList.mModifyLock;
        } else {
            if (mList.mModifyLock > 0)
                listdetail::ThrowNestedEnum();
            ++mList.mEnumCount;
        }
        mPosition = mList.mNodes.end();
    }
    virtual ~TCListEnum()
    {
        std::int32_t& counter = mForModification ? mList.mModifyLock : mList.mEnumCount;
        if (counter > 0)
            --counter;
        else
            listdetail::ReportCounterUnderflow("~TCListEnum");
    }
    TCListEnum(const TCListEnum&) = delete;
    TCListEnum& operator=(const TCListEnum&) = delete;

    // The next element, or null at the end. A walk that has reached the end
    // goes on with elements added at the back afterwards.
    T* Next()
    {
        auto& nodes = mList.mNodes;
        if (mNotStarted) {
            if (nodes.empty())
                return nullptr;
            mPosition = nodes.begin();
            mNotStarted = false;
            return &*mPosition;
        }
        if (mPosition == nodes.end() || std::next(mPosition) == nodes.end())
            return nullptr;
        ++mPosition;
        return &*mPosition;
    }

    // Removes and destroys the element at the position; the next step returns
    // the element that followed it.
    void Erase()
    {
        if (!mForModification)
            listdetail::ThrowEnumMisuse("erase not allowed inside enumeration");
        if (mNotStarted)
            listdetail::ThrowEnumMisuse("cannot erase before enumeration started");
        if (mPosition == mList.mNodes.end())
            listdetail::ThrowEnumMisuse("erase for enumeration out-of-bounds");
        const auto victim = mPosition;
        if (victim == mList.mNodes.begin()) {
            mNotStarted = true;
            mPosition = mList.mNodes.end();
        } else {
            --mPosition;
        }
        try {
            mList._EraseElem(victim);
        } catch (...) {
            // Refused by the list: stand on the element again.
            mPosition = victim;
            mNotStarted = false;
            throw;
        }
    }

    // Assigns the element to the one at the position.
    void Replace(const T& elem)
    {
        if (mNotStarted)
            listdetail::ThrowEnumMisuse("cannot replace before enumeration started");
        if (mPosition == mList.mNodes.end())
            listdetail::ThrowEnumMisuse("replace for enumeration out-of-bounds");
        mList._AssignElem(mPosition, elem);
    }

private:
    TCList<T>& mList;
    typename TCList<T>::TPosition mPosition;
    const bool mForModification;
    bool mNotStarted = true;
};

// Walks a list read-only.
template <typename T> class TCListEnumConst
{
public:
    explicit TCListEnumConst(const TCList<T>& list)
        : mList(list)
    {
        if (mList.mModifyLock > 0)
            listdetail::ThrowNestedEnum();
        ++mList.mEnumCount;
        mPosition = mList.mNodes.end();
    }
    virtual ~TCListEnumConst()
    {
        if (mList.mEnumCount > 0)
            --mList.mEnumCount;
        else
            listdetail::ReportCounterUnderflow("~TCListEnumConst");
    }
    TCListEnumConst(const TCListEnumConst&) = delete;
    TCListEnumConst& operator=(const TCListEnumConst&) = delete;

    const T* Next()
    {
        const auto& nodes = mList.mNodes;
        if (mNotStarted) {
            if (nodes.empty())
                return nullptr;
            mPosition = nodes.begin();
            mNotStarted = false;
            return &*mPosition;
        }
        if (mPosition == nodes.end() || std::next(mPosition) == nodes.end())
            return nullptr;
        ++mPosition;
        return &*mPosition;
    }

private:
    const TCList<T>& mList;
    typename TCList<T>::TNodes::const_iterator mPosition;
    bool mNotStarted = true;
};
