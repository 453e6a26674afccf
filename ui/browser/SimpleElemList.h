#pragma once

// A list model whose element models are built from the core element
// (TModel(const TCore&)), fall back to TModel::MakeFallback and re-read with
// replaceFromElem, shown as a plain table of text columns; and the view sink
// through which the element's list client keeps it current. Main thread only.

#include "ui/browser/ElementListModel.h"

#include "database/ViewSinks.h"
#include "platform/StringBridge.h"

#include <QColor>

#include <functional>
#include <memory>
#include <vector>

template <typename TModel, typename TCore> class TSimpleElemList : public TElementListModel<TModel, TCore>
{
    using TBase = TElementListModel<TModel, TCore>;

public:
    using TModelPtr = typename TBase::TModelPtr;

    struct SColumn
    {
        const char* header;
        std::function<CCString(const TModel&)> text;
    };

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(_Columns().size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const auto& columns = _Columns();
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= static_cast<int>(columns.size()))
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromUtf8(columns[static_cast<std::size_t>(section)].header);
    }

protected:
    virtual const std::vector<SColumn>& _Columns() const = 0;

    TModelPtr _MakeModel(const TCore& elem) const override { return std::make_shared<TModel>(elem); }
    TModelPtr _MakeFallbackModel(const TCore& elem) const override { return TModel::MakeFallback(elem); }
    void _ReplaceModel(TModel& model, const TCore& elem) const override { model.replaceFromElem(elem); }
    QVariant _Data(const TModel& model, int column, int role) const override
    {
        const auto& columns = _Columns();
        if (column < 0 || column >= static_cast<int>(columns.size()))
            return QVariant();
        if (role == Qt::ForegroundRole && column == 0) {
            switch (model.itemFontColor()) {
            case EItemColor::kGray:
                return QColor(Qt::gray);
            case EItemColor::kRed:
                return QColor(Qt::red);
            default:
                return QVariant();
            }
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QVariant();
        return ToQString(columns[static_cast<std::size_t>(column)].text(model));
    }
};

// The list client of TCore tells TList of its changes through this sink.
template <typename TList, typename TCore> class TListViewSink : public IListModelSink<TCore>
{
public:
    explicit TListViewSink(TList& list)
        : mList(list)
    {
    }
    bool HandleServerAdd(const TCore& elem) override { return mList.handleServerAdd(elem) != nullptr; }
    void HandleServerRemove(std::uint64_t elemID) override { mList.handleServerRemove(elemID); }
    bool HandleServerReplace(std::uint64_t elemID, const TCore& elem) override
    {
        return mList.handleServerReplace(elemID, elem) != nullptr;
    }
    void ReloadListData() override { mList.reloadListData(); }

    TList& GetList() { return mList; }

private:
    TList& mList;
};
