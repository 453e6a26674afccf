#pragma once

// Control pages as text: a drag of pages out of the control-page pane
// carries, beside the element drag, the pages' typed XML inside one
// "ControlPageList" vector element; such text dropped on the pane creates
// the pages on the server, under a free name when the name is taken.
//
// Dropped text is read as passive typed XML: no document type, no entities,
// at most kMaxControlPageText bytes; the pages lose their "ID" and
// "FolderID", which belong to the server they came from. That makes text
// from anywhere safe to take: another application, or another client of
// another server.
//
// Main thread; a drop blocks it for up to 20 seconds per taken name.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QMimeData;

// The pasteboard types as MIME types.
inline constexpr char kControlPageDragType[] = "com.halvernsystems.Orvane.ControlPageDragType";
inline constexpr char kStringPboardType[] = "text/plain";
inline constexpr std::size_t kMaxControlPageText = 16u << 20;

// The element drag's data: a typed-XML dictionary whose "ItemArray" holds
// the names; and the names read back from it (nullopt: not such data).
QByteArray ElementDragData(const std::vector<CCString>& names);
std::optional<std::vector<CCString>> ReadElementDragNames(const QByteArray& data);
// Both types of a control-page drag; the caller owns the result.
QMimeData* ControlPageDragMimeData(const std::vector<CCString>& names, const CCString& text);

// The text of the named pages of the current database client, in the order
// given; a page that cannot be found or written is logged
// ("controlPageDragFailure") and left out.
CCString ControlPageListText(const std::vector<CCString>& names);

// The "ControlPage" dictionaries of a control-page list text, without their
// "ID" and "FolderID"; nullopt when the text is too long, no typed XML, not
// a "ControlPageList" or holds no "ControlPage".
std::optional<std::vector<CXmlDict>> ReadControlPageListText(const QByteArray& text);

// draggingEntered: the drop is offered (as a copy) for page text, whoever
// dragged it.
bool AcceptsControlPageDrop(const QMimeData* data);
// performDragOperation: adds each page into the folder (0: none), with a
// name no other page has or takes in the same drop; false when the text is
// refused. A page that fails is logged and the others still go.
bool PerformControlPageDrop(const QMimeData* data, std::uint64_t folderId);
