#pragma once

// Pop-up buttons are QComboBoxes. Each item may carry a tag (an integer the
// code selects by) and a represented object (any value), in the item roles
// below; separators are the combo box's own separator items.
//
// The fill helpers keep the layout's fixed items: they replace only the
// items above the first separator, and keep it and everything below.
// "_Separator" and "_Seperator" in a list of titles make a separator.
// A "title insertion" first removes an item of the same title, so a title
// appears once; a plain insertion keeps duplicates.

#include "foundation/Xml.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

class QComboBox;

inline constexpr int kPopUpTagRole = Qt::UserRole;
inline constexpr int kPopUpObjectRole = Qt::UserRole + 1;

// ---- items -----------------------------------------------------------------------------

// Appends an item; its index.
int AddPopUpItem(
    QComboBox* popUp, const QString& title, qlonglong tag = 0, const QVariant& object = QVariant());
void AddPopUpSeparator(QComboBox* popUp);
bool IsPopUpSeparator(const QComboBox* popUp, int index);
qlonglong PopUpItemTag(const QComboBox* popUp, int index);
void SetPopUpItemTag(QComboBox* popUp, int index, qlonglong tag);
// The first item (not a separator) with that tag, or -1.
int IndexOfPopUpItemWithTag(const QComboBox* popUp, qlonglong tag);
// Greys an item out; a disabled item cannot be chosen.
void SetPopUpItemEnabled(QComboBox* popUp, int index, bool enabled);
bool IsPopUpItemEnabled(const QComboBox* popUp, int index);

// ---- filling (each returns what its comment says) ----------------------------------------

// Removes the first item while it is not a separator; a pop-up without a
// separator ends empty.
void RemovePopUpItemsAboveSeparator(QComboBox* popUp);
// Each title by plain insertion; the list's count.
int FillPopUpFromStringArray(QComboBox* popUp, const QStringList& titles);
// A dictionary item gives its "Name" text, any other item its own text; the
// vector's size.
int FillPopUpFromXmlList(QComboBox* popUp, const CXmlVector& items);
// Each map's "Name" by title insertion (separator markers by plain
// insertion); a map without "Name" is skipped; the list's count.
int FillPopUpFromDictArray(QComboBox* popUp, const QVariantList& dicts);
// Each dictionary's "FileUIName" by title insertion. With baseStateOnly a
// name holding "+" goes in only when it ends with "+.png", "+.jpg" or
// "+.gif" (any case); then the number inserted, else the vector's size.
int FillImageFilePopUp(QComboBox* popUp, const CXmlVector& files, bool baseStateOnly);
// Replace every item: units "1" to "16" and houses "A" to "P", tagged with
// their wire codes; withAll adds a separator and "All" tagged 254.
void FillX10UnitCodePopUp(QComboBox* popUp);
void FillX10HouseCodePopUp(QComboBox* popUp, bool withAll);
// The years from 2005, each tagged with itself, to the time value's year
// plus 10 (2015 when that year is not after 2005).
void FillYearPopUp(QComboBox* popUp, std::int64_t timeValue);
// Inserts the number just above the first separator, tagged with it, unless
// an item has that tag or the pop-up has no separator.
void AddNumberPopUpItemIfMissing(QComboBox* popUp, qlonglong number);
// -1 when absent or without a pop-up.
int IndexOfPopUpItemWithTitle(const QComboBox* popUp, const QString& title);
