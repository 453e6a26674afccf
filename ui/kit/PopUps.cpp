/*
 * Fills combo boxes and finds their items by title or tag. Most fills clear the rows above the
 * first separator and insert from row 0, which pushes that separator down ahead of the new items;
 * the X10 fills clear everything and append. Because an insertion by title may first remove a row,
 * the fills carry on from the index it returns, not from a count of their own. Tags are set after
 * insertion, at that index.
 */
#include "ui/kit/PopUps.h"

#include "foundation/TimeMgr.h"
#include "model/elements/X10Codes.h"
#include "platform/StringBridge.h"

#include <QComboBox>
#include <QStandardItemModel>

namespace {

bool _IsSeparatorMarker(const QString& title)
{
    return title == QLatin1String("_Separator") || title == QLatin1String("_Seperator");
}

int _FirstSeparator(const QComboBox* popUp)
{
    for (int i = 0; i < popUp->count(); ++i)
        if (IsPopUpSeparator(popUp, i))
            return i;
    return -1;
}

// A plain insertion: duplicates stay.
void _InsertPlain(QComboBox* popUp, const QString& title, int index)
{
    if (_IsSeparatorMarker(title))
        popUp->insertSeparator(index);
    else
        popUp->insertItem(index, title);
}

// A title insertion: an item of the same title goes first. Answers where the
// new item stands.
int _InsertTitle(QComboBox* popUp, const QString& title, int index)
{
    // With A, B, C in the pop-up, inserting A at 3 removes row 0, lowers the index to 2 and leaves
    // B, C, A.
    const int existing = IndexOfPopUpItemWithTitle(popUp, title);
    if (existing >= 0) {
        popUp->removeItem(existing);
        // The items after it moved up; so does the place meant.
        if (existing < index)
            --index;
    }
    // The combo box would clamp a large index by itself; it is clamped here so that the returned
    // index is the row the item really has.
    if (index > popUp->count())
        index = popUp->count();
    popUp->insertItem(index, title);
    return index;
}

QString _ItemTitle(const CXmlContainer& item)
{
    if (item.IsDict())
        return ToQString(item.GetDict().GetValue(CCString("Name")));
    return ToQString(item.GetValue());
}

const CTimeMgr& _Calendar()
{
    static const CTimeMgr calendar;
    return calendar;
}

} // namespace

// ---- items -----------------------------------------------------------------------------

int AddPopUpItem(QComboBox* popUp, const QString& title, qlonglong tag, const QVariant& object)
{
    popUp->addItem(title);
    const int index = popUp->count() - 1;
    // The tag is stored even when it is 0, so an item added here can be found by tag 0, unlike one
    // inserted by title alone.
    popUp->setItemData(index, tag, kPopUpTagRole);
    if (object.isValid())
        popUp->setItemData(index, object, kPopUpObjectRole);
    return index;
}

void AddPopUpSeparator(QComboBox* popUp)
{
    popUp->insertSeparator(popUp->count());
}

bool IsPopUpSeparator(const QComboBox* popUp, int index)
{
    // QComboBox marks its separators with this text in this role. An index out of range gives an
    // empty variant and so answers false.
    return popUp->itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

qlonglong PopUpItemTag(const QComboBox* popUp, int index)
{
    return popUp->itemData(index, kPopUpTagRole).toLongLong();
}

void SetPopUpItemTag(QComboBox* popUp, int index, qlonglong tag)
{
    popUp->setItemData(index, tag, kPopUpTagRole);
}

int IndexOfPopUpItemWithTag(const QComboBox* popUp, qlonglong tag)
{
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant data = popUp->itemData(i, kPopUpTagRole);
        // An item without a tag would convert to 0, so validity is tested before the number is
        // compared.
        if (data.isValid() && data.toLongLong() == tag && !IsPopUpSeparator(popUp, i))
            return i;
    }
    return -1;
}

void SetPopUpItemEnabled(QComboBox* popUp, int index, bool enabled)
{
    // Works on the combo box's default model; with a model of another class the call does nothing.
    if (auto* model = qobject_cast<QStandardItemModel*>(popUp->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
}

bool IsPopUpItemEnabled(const QComboBox* popUp, int index)
{
    const QModelIndex item = popUp->model()->index(index, popUp->modelColumn(), popUp->rootModelIndex());
    return item.isValid() && (popUp->model()->flags(item) & Qt::ItemIsEnabled);
}

// ---- filling ---------------------------------------------------------------------------

void RemovePopUpItemsAboveSeparator(QComboBox* popUp)
{
    // The starting count bounds the loop, so it ends even if the model refuses a removal. If the
    // current item is among those removed, the selection moves, and a caller that wants the old
    // choice must select it again.
    for (int n = popUp->count(); n > 0 && popUp->count() > 0 && !IsPopUpSeparator(popUp, 0); --n)
        popUp->removeItem(0);
}

int FillPopUpFromStringArray(QComboBox* popUp, const QStringList& titles)
{
    RemovePopUpItemsAboveSeparator(popUp);
    int index = 0;
    for (const QString& title : titles)
        _InsertPlain(popUp, title, index++);
    return static_cast<int>(titles.size());
}

int FillPopUpFromXmlList(QComboBox* popUp, const CXmlVector& items)
{
    RemovePopUpItemsAboveSeparator(popUp);
    int index = 0;
    for (const CXmlContainer& item : items)
        _InsertPlain(popUp, _ItemTitle(item), index++);
    return static_cast<int>(items.GetSize());
}

int FillPopUpFromDictArray(QComboBox* popUp, const QVariantList& dicts)
{
    RemovePopUpItemsAboveSeparator(popUp);
    int index = 0;
    for (const QVariant& entry : dicts) {
        const QVariantMap dict = entry.toMap();
        if (!dict.contains(QStringLiteral("Name")))
            continue;
        const QString title = dict.value(QStringLiteral("Name")).toString();
        // Names A, B, A end as B, A: the second A removes row 0 and lands at row 1, and the next
        // name goes to row 2. Separators skip the title search, so several can stand in one list.
        if (_IsSeparatorMarker(title))
            _InsertPlain(popUp, title, index);
        else
            index = _InsertTitle(popUp, title, index);
        ++index;
    }
    // Counts skipped maps and repeated names too, so it can exceed the number of rows added.
    return static_cast<int>(dicts.size());
}

int FillImageFilePopUp(QComboBox* popUp, const CXmlVector& files, bool baseStateOnly)
{
    RemovePopUpItemsAboveSeparator(popUp);
    int index = 0;
    for (const CXmlContainer& file : files) {
        if (!file.IsDict())
            continue;
        const QString name = ToQString(file.GetDict().GetValue(CCString("FileUIName")));
        // "lamp.png" and "Lamp+.PNG" go in, "lamp+on.png" does not: a name without a plus is not
        // tested further, and the ending is compared in lower case.
        if (baseStateOnly && name.contains(QLatin1Char('+'))) {
            const QString lower = name.toLower();
            if (!lower.endsWith(QLatin1String("+.png")) && !lower.endsWith(QLatin1String("+.jpg"))
                && !lower.endsWith(QLatin1String("+.gif")))
                continue;
        }
        index = _InsertTitle(popUp, name, index) + 1;
    }
    // The index stands one past the last inserted row, so a repeated name counts once here.
    return baseStateOnly ? index : static_cast<int>(files.GetSize());
}

void FillX10UnitCodePopUp(QComboBox* popUp)
{
    popUp->clear();
    for (int i = 0; i < 16; ++i) {
        // The tag holds the converted code, not the row number, so a choice is to be read through
        // its tag.
        const std::uint8_t code = X10UnitCodeFromIndex(i);
        AddPopUpItem(popUp, ToQString(X10UnitCodeToStr(code)), code);
    }
}

void FillX10HouseCodePopUp(QComboBox* popUp, bool withAll)
{
    popUp->clear();
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t code = X10HouseCodeFromIndex(i);
        AddPopUpItem(popUp, ToQString(X10HouseCodeToStr(code)), code);
    }
    if (withAll) {
        AddPopUpSeparator(popUp);
        AddPopUpItem(popUp, QStringLiteral("All"), kX10HouseCodeAll);
    }
}

void FillYearPopUp(QComboBox* popUp, std::int64_t timeValue)
{
    RemovePopUpItemsAboveSeparator(popUp);
    const int year = _Calendar().SecondsToDateTime(timeValue).year;
    // The year 2024 gives 2005 to 2034, and 1970 gives 2005 to 2015, so the list has at least
    // eleven years.
    const int last = year > 2005 ? year + 10 : 2015;
    int index = 0;
    for (int y = 2005; y <= last; ++y) {
        index = _InsertTitle(popUp, QString::number(y), index);
        SetPopUpItemTag(popUp, index++, y);
    }
}

void AddNumberPopUpItemIfMissing(QComboBox* popUp, qlonglong number)
{
    const int separator = _FirstSeparator(popUp);
    if (separator < 0 || IndexOfPopUpItemWithTag(popUp, number) >= 0)
        return;
    // The new item takes the separator's row and pushes it down. If an untagged item above already
    // has this title, it is removed first and the new one lands one row higher, still just above
    // the separator.
    const int index = _InsertTitle(popUp, QString::number(number), separator);
    SetPopUpItemTag(popUp, index, number);
}

int IndexOfPopUpItemWithTitle(const QComboBox* popUp, const QString& title)
{
    if (!popUp)
        return -1;
    // Titles must match exactly, case included. Separators are passed over, so a title insertion
    // does not remove one.
    for (int i = 0; i < popUp->count(); ++i)
        if (!IsPopUpSeparator(popUp, i) && popUp->itemText(i) == title)
            return i;
    return -1;
}
