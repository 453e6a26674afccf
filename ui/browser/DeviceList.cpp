/*
 * Fills the device table from the database client's cached devices, gives views the text and name
 * colour of a cell, and sorts and filters the rows. Server changes enter through CDeviceViewSink,
 * which forwards them to the list; the inherited list code works on the models that the hooks here
 * build and refresh. Plugin and interface changes enter directly and update rows without a new
 * copy of the device. DeviceSortProxy compares the models themselves, so status and address sort
 * by their own values rather than by the shown text.
 */
#include "ui/browser/DeviceList.h"

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"

#include <QColor>

DeviceList::DeviceList() = default;
DeviceList::~DeviceList() = default;

void DeviceList::_ForEachCached(const std::function<void(const CDeviceWrapper&)>& visit) const
{
    TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
    while (const CDeviceWrapper* device = walk.Next())
        visit(*device);
}

DeviceList::TModelPtr DeviceList::_MakeModel(const CDeviceWrapper& device) const
{
    return std::make_shared<DeviceElem>(device);
}

// Builds the name-and-ID row for a device whose full model cannot be constructed, so that one
// unreadable device still has a row.
DeviceList::TModelPtr DeviceList::_MakeFallbackModel(const CDeviceWrapper& device) const
{
    return DeviceElem::MakeFallback(device);
}

// Refreshes the existing object instead of making a new one, so pointers to the model stay valid
// across a replace.
void DeviceList::_ReplaceModel(DeviceElem& model, const CDeviceWrapper& device) const
{
    model.replaceFromElem(device);
}

DeviceElem* DeviceList::handleServerReplace(std::uint64_t id, const CDeviceWrapper& device)
{
    // The class has to be read before the base call, because the replace overwrites the values
    // inside this same object.
    DeviceElem* before = modelForElemId(id);
    const std::int32_t oldClass = before ? before->devClass() : 0;
    DeviceElem* model = TElementListModel::handleServerReplace(id, device);
    // A change is told only when the same model was refreshed in place: with class 1 before and 2
    // after, the handler gets the ID once. An ID that had no model before tells nothing. The
    // pointer comparison comes first, so the old model is not read if another one took its place.
    if (before && model == before && model->devClass() != oldClass && mClassChange)
        mClassChange(id);
    return model;
}

void DeviceList::pluginRunningAndEnabledChangedForItem(
    const CCString& name, bool running, bool enabled, bool isInterface)
{
    DeviceElem* model = modelForName(name);
    if (!model)
        return;
    // Opened before the first setter and alive until the method returns, so the changes below all
    // fall within one batch.
    StBatch batch(*this);
    model->setPluginAvailable(running);
    model->setPluginEnabled(enabled);
    model->setEnabledForDevStateTrigger(enabled);
    model->setPluginIsInterface(isInterface);
    // Must follow the setters above, since the error state and the status override are worked out
    // from the plugin flags they store.
    model->_updateErrorStateAndStatusOverride();
    model->NotifyChanged(std::vector<std::string> {
        "status", "itemFont", "itemFontColor", "controlsEnabled", "statusControlsEnabled", "isErrorState" });
}

// No stored value changes here. The keys named are computed when they are read, so telling them is
// enough to make followers ask again.
void DeviceList::interfaceEnabledChanged()
{
    StBatch batch(*this);
    for (std::size_t i = 0; i < countOfElemArray(); ++i)
        objectInElemArrayAtIndex(i)->NotifyChanged(
            std::vector<std::string> { "itemFontColor", "controlsEnabled", "statusControlsEnabled" });
}

// Rows have no children, so a valid parent gets 0 columns, as Qt expects of a table model.
int DeviceList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DeviceList::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and roles other than the shown text keep Qt's default answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kColName:
        return QStringLiteral("Name");
    case kColStatus:
        return QStringLiteral("Status");
    case kColAddress:
        return QStringLiteral("Address");
    case kColType:
        return QStringLiteral("Type");
    case kColProtocol:
        return QStringLiteral("Protocol");
    case kColDescription:
        return QStringLiteral("Notes");
    case kColLastChanged:
        return QStringLiteral("Last Changed");
    default:
        return QVariant();
    }
}

QVariant DeviceList::_Data(const DeviceElem& model, int column, int role) const
{
    if (role == Qt::ForegroundRole && column == kColName) {
        switch (model.itemFontColor()) {
        case EItemColor::kGray:
            return QColor(Qt::gray);
        case EItemColor::kRed:
            return QColor(Qt::red);
        default:
            // An empty value leaves the choice of colour to the view, so ordinary names follow its
            // palette.
            return QVariant();
        }
    }
    // Tooltips get the same text as the cell, which lets a cut-off text be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    switch (column) {
    case kColName:
        return ToQString(model.name());
    case kColStatus:
        // A model may have no status, and likewise no address below; the cell is then an empty
        // text.
        return model.status() ? ToQString(model.status()->statusStr()) : QString();
    case kColAddress:
        return model.addressStr() ? ToQString(model.addressStr()->firstStr()) : QString();
    case kColType:
        return ToQString(model.deviceType());
    case kColProtocol:
        return ToQString(model.protocol());
    case kColDescription:
        return ToQString(model.description());
    case kColLastChanged:
        return ToQString(model.lastChangedStr());
    default:
        return QVariant();
    }
}

// ---- sorting ----------------------------------------------------------------------------------

DeviceSortProxy::DeviceSortProxy(DeviceList& list)
    : mList(list)
{
    // The list is kept by reference as well as being the source model, so it must outlive the
    // proxy.
    setSourceModel(&list);
}

// Qt passes indexes of the source model here, not of the proxy, which is why they can be looked up
// in the list directly.
bool DeviceSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const DeviceElem* a = mList.modelAt(left);
    const DeviceElem* b = mList.modelAt(right);
    if (!a || !b)
        return QSortFilterProxyModel::lessThan(left, right);
    int result = 0;
    switch (left.column()) {
    case DeviceList::kColStatus:
        result = CompareSortValues(a->status(), b->status());
        break;
    case DeviceList::kColAddress:
        result = CompareSortValues(a->addressStr(), b->addressStr());
        break;
    case DeviceList::kColName:
        result = CompareTextCaseInsensitive(a->name(), b->name());
        break;
    default:
        // The remaining columns have no sort value of their own: their shown texts are compared,
        // then the device names.
        result = CompareShownTextsThenNames(mList, left, right, *a, *b);
        break;
    }
    // Devices named "Lamp" and "lamp" compare as 0 in the Name column; their IDs then decide, so
    // their order does not depend on where the rows stood before.
    return LessOrEarlierId(result, *a, *b);
}

void DeviceSortProxy::setFolderScope(const SFolderScope& scope)
{
    if (scope == mScope)
        return;
    // Stored before the filter is invalidated, because filterAcceptsRow reads it while the rows
    // are checked again.
    mScope = scope;
    invalidateRowsFilter();
}

void DeviceSortProxy::refilter()
{
    // With the whole list in scope each row is accepted wherever it was moved, so there is nothing
    // to check again.
    if (!mScope.wholeList())
        invalidateRowsFilter();
}

bool DeviceSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (mScope.wholeList())
        return true;
    // Column 0 serves only to reach the row's model; a row without a model is hidden when a folder
    // is in scope.
    const DeviceElem* device = mList.modelAt(mList.index(sourceRow, 0, sourceParent));
    return device && mScope.shows(*device);
}

// ---- the view sink ----------------------------------------------------------------------------

bool CDeviceViewSink::HandleServerAdd(const CDeviceWrapper& device)
{
    return mList.handleServerAdd(device) != nullptr;
}

void CDeviceViewSink::HandleServerRemove(std::uint64_t elemID)
{
    mList.handleServerRemove(elemID);
}

// True means that the list has a model for the device after the call; a null model is reported as
// false.
bool CDeviceViewSink::HandleServerReplace(std::uint64_t elemID, const CDeviceWrapper& device)
{
    return mList.handleServerReplace(elemID, device) != nullptr;
}

void CDeviceViewSink::ReloadListData()
{
    mList.reloadListData();
}
