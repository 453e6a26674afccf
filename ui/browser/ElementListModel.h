#pragma once

// The list-model protocol shared by every list of the browser: an ordered
// array of element models mirroring one cached list of the database client,
// a map from name to model, a reload from the cache and the three changes the
// list clients hand on (add, remove, replace). As a Qt table model: one row
// per element model; a change of an element model emits dataChanged for its
// own row only (a replace: exactly one); only a reload resets.
//
// The list never sorts (a proxy does), and never changes on a user's request:
// element models send commands and change when the broadcast comes back.
//
// Sound behaviour that the protocol leaves open:
// - a reload builds the new rows aside and swaps them in only when the walk of
//   the cache succeeded; a failing walk leaves the list as it was;
// - an element whose model cannot be built becomes a fallback row with its
//   name and ID (logged), never a missing row;
// - the map forgets a name only when it points to the model being changed,
//   and a name left by a removed model goes to another model of that name;
// - a replace that makes an element filtered removes its row, one that makes
//   a filtered element visible adds it;
// - begin/end change notices are paired by scoped guards.
//
// Main thread only.

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/browser/DualTextObject.h"

#include <QAbstractTableModel>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

template <typename TModel, typename TCore> class TElementListModel : public QAbstractTableModel
{
public:
    using TModelPtr = std::shared_ptr<TModel>;

    ~TElementListModel() override = default;

    // ---- the collections -------------------------------------------------------------------
    std::size_t countOfElemArray() const { return mRows.size(); }
    // Null outside the array.
    TModel* objectInElemArrayAtIndex(std::size_t index) const
    {
        return index < mRows.size() ? mRows[index].model.get() : nullptr;
    }
    std::vector<TModel*> elemArray() const
    {
        std::vector<TModel*> out;
        out.reserve(mRows.size());
        for (const SRow& row : mRows)
            out.push_back(row.model.get());
        return out;
    }
    const std::map<CCString, TModel*>& elemMap() const { return mMap; }
    TModel* modelForName(const CCString& name) const
    {
        auto it = mMap.find(name);
        return it == mMap.end() ? nullptr : it->second;
    }
    // The index of the first model of the ID; -1 when none.
    std::int64_t indexOfElemId(std::uint64_t id) const
    {
        auto it = mFirstById.find(id);
        return it == mFirstById.end() ? -1 : static_cast<std::int64_t>(_RowOf(it->second));
    }
    TModel* modelForElemId(std::uint64_t id) const
    {
        const std::int64_t index = indexOfElemId(id);
        return index < 0 ? nullptr : mRows[static_cast<std::size_t>(index)].model.get();
    }
    // The element models as shared with the outline, in row order.
    std::vector<TModelPtr> sharedElemArray() const
    {
        std::vector<TModelPtr> out;
        out.reserve(mRows.size());
        for (const SRow& row : mRows)
            out.push_back(row.model);
        return out;
    }
    TModelPtr sharedModelForElemId(std::uint64_t id) const
    {
        const std::int64_t index = indexOfElemId(id);
        return index < 0 ? nullptr : mRows[static_cast<std::size_t>(index)].model;
    }

    // ---- indexed changes (the only way a single change reaches the array) ------------------
    void insertObject(TModelPtr model, std::size_t index)
    {
        if (!model)
            return;
        index = std::min(index, mRows.size());
        SRow row { model, _Watch(model.get()) };
        mRows.reserve(mRows.size() + 1);
        {
            StRowsInserted notice(*this, static_cast<int>(index));
            mRows.insert(mRows.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
            _RememberName(model->name(), model.get());
            if (index + 1 == mRows.size())
                _IndexRow(index);
            else
                _Reindex();
        }
    }
    void removeObjectFromElemArrayAtIndex(std::size_t index)
    {
        if (index >= mRows.size())
            return;
        SRow removed;
        {
            StRowsRemoved notice(*this, static_cast<int>(index));
            removed = std::move(mRows[index]);
            mRows.erase(mRows.begin() + static_cast<std::ptrdiff_t>(index));
            _ForgetName(removed.model->name(), removed.model.get());
            _Reindex();
        }
        // The model goes after the notice, with its observation.
    }
    void replaceObjectInElemArrayAtIndex(std::size_t index, TModelPtr model)
    {
        if (index >= mRows.size() || !model)
            return;
        SRow old = std::move(mRows[index]);
        mRows[index] = SRow { model, _Watch(model.get()) };
        _ForgetName(old.model->name(), old.model.get());
        _RememberName(model->name(), model.get());
        _Reindex();
        _EmitRowChanged(index);
    }

    // ---- from the core ---------------------------------------------------------------------
    // Rebuilds every row from the cached list. The cache's refusals
    // ("UnexpectedNullError" without a database client, "NestedEnumError")
    // reach the caller and leave the list as it was.
    void reloadListData()
    {
        std::vector<SRow> rows;
        std::map<CCString, TModel*> names;
        std::map<CCString, std::size_t> nameCounts;
        const CCString context(_ReloadContext());
        _ForEachCached([&](const TCore& elem) {
            if (_IsFiltered(elem))
                return;
            TModelPtr model = _MakeModelOrFallback(elem, context);
            if (!model)
                return;
            names[model->name()] = model.get();
            ++nameCounts[model->name()];
            rows.push_back(SRow { model, CObservation() });
        });
        for (SRow& row : rows)
            row.watch = _Watch(row.model.get());
        {
            StReset notice(*this);
            mRows.swap(rows);
            mMap.swap(names);
            mNameCounts.swap(nameCounts);
            _Reindex();
        }
        // The old rows go after the reset.
    }

    // The element as now cached joined the list: its model, or null when the
    // list does not show it.
    TModel* handleServerAdd(const TCore& elem)
    {
        if (_IsFiltered(elem))
            return nullptr;
        TModelPtr model = _MakeModelOrFallback(elem, CCString("handleServerAdd"));
        if (!model)
            return nullptr;
        insertObject(model, mRows.size());
        return model.get();
    }

    void handleServerRemove(std::uint64_t id)
    {
        const std::int64_t index = indexOfElemId(id);
        if (index >= 0)
            removeObjectFromElemArrayAtIndex(static_cast<std::size_t>(index));
    }

    // The model of the ID, re-read in place (same object, same row), or null
    // when the list no longer shows the element.
    TModel* handleServerReplace(std::uint64_t id, const TCore& elem)
    {
        if (_IsFiltered(elem)) {
            handleServerRemove(id);
            return nullptr;
        }
        const std::int64_t index = indexOfElemId(id);
        if (index < 0)
            return handleServerAdd(elem);
        TModel* model = mRows[static_cast<std::size_t>(index)].model.get();
        const CCString oldName = model->name();
        {
            StBatch batch(*this);
            _ReplaceModel(*model, elem);
        }
        if (model->name() != oldName) {
            _ForgetName(oldName, model);
            _RememberName(model->name(), model);
        }
        if (model->elemId() != id)
            _Reindex();
        return model;
    }

    // ---- Qt --------------------------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(mRows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return QVariant();
        try {
            return _Data(*mRows[static_cast<std::size_t>(index.row())].model, index.column(), role);
        } catch (...) {
            LogCurrentException(CCString("data"));
            return QVariant();
        }
    }
    // The element model of a row of this list, or null.
    TModel* modelAt(const QModelIndex& index) const
    {
        if (!index.isValid() || index.model() != this)
            return nullptr;
        return objectInElemArrayAtIndex(static_cast<std::size_t>(index.row()));
    }

protected:
    TElementListModel() = default;

    // Every cached element in list order.
    virtual void _ForEachCached(const std::function<void(const TCore&)>& visit) const = 0;
    // The log context of an element that fails in a reload.
    virtual const char* _ReloadContext() const = 0;
    virtual bool _IsFiltered(const TCore&) const { return false; }
    virtual TModelPtr _MakeModel(const TCore& elem) const = 0;
    // A row with the element's name and ID only.
    virtual TModelPtr _MakeFallbackModel(const TCore& elem) const = 0;
    virtual void _ReplaceModel(TModel& model, const TCore& elem) const = 0;
    virtual QVariant _Data(const TModel& model, int column, int role) const = 0;

    // Changes of element models inside the guard's life are told once per
    // row when it ends.
    class StBatch
    {
    public:
        explicit StBatch(TElementListModel& list)
            : mList(list)
        {
            ++mList.mBatchDepth;
        }
        ~StBatch()
        {
            if (--mList.mBatchDepth == 0)
                mList._FlushDirty();
        }
        StBatch(const StBatch&) = delete;
        StBatch& operator=(const StBatch&) = delete;

    private:
        TElementListModel& mList;
    };

private:
    struct SRow
    {
        TModelPtr model;
        CObservation watch;
    };

    class StRowsInserted
    {
    public:
        StRowsInserted(TElementListModel& list, int row)
            : mList(list)
        {
            mList.beginInsertRows(QModelIndex(), row, row);
        }
        ~StRowsInserted() { mList.endInsertRows(); }

    private:
        TElementListModel& mList;
    };
    class StRowsRemoved
    {
    public:
        StRowsRemoved(TElementListModel& list, int row)
            : mList(list)
        {
            mList.beginRemoveRows(QModelIndex(), row, row);
        }
        ~StRowsRemoved() { mList.endRemoveRows(); }

    private:
        TElementListModel& mList;
    };
    class StReset
    {
    public:
        explicit StReset(TElementListModel& list)
            : mList(list)
        {
            mList.beginResetModel();
        }
        ~StReset() { mList.endResetModel(); }

    private:
        TElementListModel& mList;
    };

    TModelPtr _MakeModelOrFallback(const TCore& elem, const CCString& context) const
    {
        try {
            return _MakeModel(elem);
        } catch (...) {
            LogCurrentException(context);
        }
        try {
            return _MakeFallbackModel(elem);
        } catch (...) {
            LogCurrentException(context);
            return nullptr;
        }
    }

    CObservation _Watch(TModel* model)
    {
        return model->Observe(std::string(CObservable::kAnyKey), [this, model](const std::string&) {
            if (mBatchDepth > 0)
                mDirty.insert(model);
            else
                _EmitModelChanged(model);
        });
    }

    void _RememberName(const CCString& name, TModel* model)
    {
        mMap[name] = model;
        ++mNameCounts[name];
    }
    void _ForgetName(const CCString& name, const TModel* model)
    {
        // Rows are counted by name, so only a name that another row shares
        // costs a walk (renames of 10,000 devices would otherwise each walk).
        bool shared = false;
        auto count = mNameCounts.find(name);
        if (count != mNameCounts.end()) {
            shared = --count->second > 0;
            if (!shared)
                mNameCounts.erase(count);
        }
        auto it = mMap.find(name);
        if (it == mMap.end() || it->second != model)
            return;
        mMap.erase(it);
        if (!shared)
            return;
        // Another model of the same name (a transient duplicate) takes the entry.
        for (auto row = mRows.rbegin(); row != mRows.rend(); ++row)
            if (row->model.get() != model && row->model->name() == name) {
                mMap[name] = row->model.get();
                break;
            }
    }

    // Rows and first rows by ID, so a broadcast finds its row without a walk.
    std::size_t _RowOf(const TModel* model) const
    {
        auto it = mRowOf.find(model);
        return it == mRowOf.end() ? mRows.size() : it->second;
    }
    void _IndexRow(std::size_t row)
    {
        const TModel* model = mRows[row].model.get();
        mRowOf[model] = row;
        mFirstById.emplace(model->elemId(), model);
    }
    void _Reindex()
    {
        mRowOf.clear();
        mFirstById.clear();
        mRowOf.reserve(mRows.size());
        mFirstById.reserve(mRows.size());
        for (std::size_t row = 0; row < mRows.size(); ++row)
            _IndexRow(row);
    }

    void _EmitModelChanged(const TModel* model)
    {
        const std::size_t row = _RowOf(model);
        if (row < mRows.size())
            _EmitRowChanged(row);
    }
    void _EmitRowChanged(std::size_t row)
    {
        const int r = static_cast<int>(row);
        emit dataChanged(index(r, 0), index(r, std::max(0, columnCount() - 1)));
    }
    void _FlushDirty() noexcept
    {
        std::set<const TModel*> dirty;
        dirty.swap(mDirty);
        try {
            // Many rows at once (an interface switched): one notice over their span.
            std::size_t first = mRows.size();
            std::size_t last = 0;
            for (const TModel* model : dirty) {
                const std::size_t row = _RowOf(model);
                if (row < mRows.size()) {
                    first = std::min(first, row);
                    last = std::max(last, row);
                }
            }
            if (first < mRows.size())
                emit dataChanged(index(static_cast<int>(first), 0),
                    index(static_cast<int>(last), std::max(0, columnCount() - 1)));
        } catch (...) {
            LogCurrentException(CCString("dataChanged"));
        }
    }

    std::vector<SRow> mRows;
    std::map<CCString, TModel*> mMap;
    std::map<CCString, std::size_t> mNameCounts;
    std::unordered_map<const TModel*, std::size_t> mRowOf;
    std::unordered_map<std::uint64_t, const TModel*> mFirstById;
    int mBatchDepth = 0;
    std::set<const TModel*> mDirty;
};

// What the sort proxies share after their own columns: another column sorts by
// the texts the list shows, then by name; rows that still tie go by ID, so the
// order is stable.
template <typename TModel>
int CompareShownTextsThenNames(const QAbstractItemModel& list, const QModelIndex& left, const QModelIndex& right,
    const TModel& a, const TModel& b)
{
    const int result = QString::compare(
        list.data(left, Qt::DisplayRole).toString(), list.data(right, Qt::DisplayRole).toString(), Qt::CaseInsensitive);
    return result != 0 ? result : CompareTextCaseInsensitive(a.name(), b.name());
}
template <typename TModel> bool LessOrEarlierId(int result, const TModel& a, const TModel& b)
{
    return result != 0 ? result < 0 : a.elemId() < b.elemId();
}
