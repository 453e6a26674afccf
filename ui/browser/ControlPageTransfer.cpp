/*
 * Carries control pages between clients as text, in both directions. For a drag,
 * ControlPageListText writes the named pages into one list element and ControlPageDragMimeData
 * packs that text beside the names. For a drop, AcceptsControlPageDrop and PerformControlPageDrop
 * both go through ReadControlPageListText, so what is offered and what is taken follow one rule.
 * Each accepted page is then given a free name and added on the server, one at a time, so a
 * failure costs only that page.
 */
#include "ui/browser/ControlPageTransfer.h"

#include "client/AppCore.h"
#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <QMimeData>

#include <functional>
#include <set>

namespace {

constexpr std::uint32_t kUniqueNameTimeoutSec = 20;
// Written by hand around the pages' own XML. The element name and the vector type must stay what
// ReadControlPageListText checks for, or dragged pages could not be dropped again.
constexpr char kOpening[] = "<ControlPageList type=\"vector\">";
constexpr char kClosing[] = "</ControlPageList>";

CXmlContainer ReadTypedXml(const QByteArray& text)
{
    return CXmlReader::ReadContainer(text.constData(), static_cast<std::size_t>(text.size()));
}

// The base name followed by " 2", " 3", ... until one is free.
CCString LocalFreeName(const CCString& base, const std::function<bool(const CCString&)>& taken)
{
    // Starts at 2 because the bare base name counts as the first. With "Hall" as base and "Hall 2"
    // taken, the result is "Hall 3". The loop ends only when taken returns false.
    for (long n = 2;; ++n) {
        CCString candidate = base + CCString(" ") + CCString(n);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace

QByteArray ElementDragData(const std::vector<CCString>& names)
{
    // The vector's own name serves as its key in the dictionary, and ReadElementDragNames looks it
    // up under the same "ItemArray".
    CXmlVector items { CCString("ItemArray") };
    for (const CCString& name : names)
        items.Append(name);
    CXmlDict dict { CCString("DragData") };
    dict.Add(items);
    const CCString text = CXmlWriter::ToText(CXmlContainer(dict));
    return QByteArray(text.GetCString(), static_cast<qsizetype>(text.GetLength()));
}

std::optional<std::vector<CCString>> ReadElementDragNames(const QByteArray& data)
{
    // The size is checked before parsing, so oversized data costs no parse.
    if (data.size() > static_cast<qsizetype>(kMaxControlPageText))
        return std::nullopt;
    try {
        const CXmlContainer root = ReadTypedXml(data);
        if (!root.IsDict())
            return std::nullopt;
        const CXmlContainer& items = root.GetDict().Get("ItemArray");
        if (!items.IsVector())
            return std::nullopt;
        std::vector<CCString> names;
        for (const CXmlContainer& item : items.GetVector())
            names.push_back(item.GetValue());
        // An empty "ItemArray" gives an empty vector, which differs from nullopt: the data was
        // well formed but named nothing.
        return names;
    } catch (...) {
        LogCurrentException(CCString("ReadElementDragNames"));
        return std::nullopt;
    }
}

QMimeData* ControlPageDragMimeData(const std::vector<CCString>& names, const CCString& text)
{
    auto* data = new QMimeData;
    // The names travel under the element drag type for readers of that type; the two drop
    // functions below look only at the string type.
    data->setData(QString::fromLatin1(kControlPageDragType), ElementDragData(names));
    data->setData(QString::fromLatin1(kStringPboardType),
        QByteArray(text.GetCString(), static_cast<qsizetype>(text.GetLength())));
    return data;
}

CCString ControlPageListText(const std::vector<CCString>& names)
{
    std::string text(kOpening);
    for (const CCString& name : names) {
        // The try block sits inside the loop, and text grows only once a page's XML is complete,
        // so a failing page leaves no broken fragment in the list.
        try {
            const CControlPage copy(CDatabaseClient::GetCurrent()->GetControlPageByName(name));
            text += CXmlWriter::ToText(CXmlContainer(copy.WriteElemDict(kElemDictForm_Stream)), true).GetStdString();
        } catch (...) {
            LogCurrentException(CCString("controlPageDragFailure"));
        }
    }
    text += kClosing;
    // With no names, or when each page failed, this is a list without pages, which
    // ReadControlPageListText refuses.
    return CCString(std::move(text));
}

std::optional<std::vector<CXmlDict>> ReadControlPageListText(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > static_cast<qsizetype>(kMaxControlPageText))
        return std::nullopt;
    CXmlContainer root;
    try {
        // Our reader refuses document types and entities.
        root = ReadTypedXml(text);
    } catch (...) {
        LogCurrentException(CCString("ControlPageViewController:performDragOperation"));
        return std::nullopt;
    }
    if (root.GetName() != CCString("ControlPageList") || !root.IsVector())
        return std::nullopt;
    std::vector<CXmlDict> pages;
    for (const CXmlContainer& item : root.GetVector()) {
        // Foreign elements are passed over without failing the list: one "ControlPage" beside one
        // other element still yields one page.
        if (item.GetName() != CCString("ControlPage") || !item.IsDict())
            continue;
        // Copied because the parsed tree is walked as const and two keys are removed next.
        CXmlDict page(item.GetDict());
        // Identity on the server they came from, not on this one.
        page.Remove("ID");
        page.Remove("FolderID");
        pages.push_back(std::move(page));
    }
    if (pages.empty())
        return std::nullopt;
    return pages;
}

bool AcceptsControlPageDrop(const QMimeData* data)
{
    const QString type = QString::fromLatin1(kStringPboardType);
    // The text is parsed in full each time this is asked, so a drop is offered only if
    // PerformControlPageDrop could read the same data.
    return data && data->hasFormat(type) && ReadControlPageListText(data->data(type)).has_value();
}

bool PerformControlPageDrop(const QMimeData* data, std::uint64_t folderId)
{
    const QString type = QString::fromLatin1(kStringPboardType);
    if (!data || !data->hasFormat(type))
        return false;
    const std::optional<std::vector<CXmlDict>> pages = ReadControlPageListText(data->data(type));
    if (!pages)
        return false;
    // Names given out so far in this drop. If two pages are both called "Hall" and no such page
    // exists yet, the first keeps "Hall" and the second becomes "Hall 2".
    std::set<CCString> claimed;
    for (const CXmlDict& dict : *pages) {
        try {
            CControlPage page { CCString(), CCString(), CCPoint {} };
            page.SED(dict);
            CDatabaseClient* client = CDatabaseClient::GetCurrent();
            const auto taken = [&](const CCString& name) {
                return claimed.count(name) > 0 || client->ControlPageNameExists(name);
            };
            CCString name = page.GetName();
            // The server is asked only when the cache already knows the name. A request that
            // throws is caught below, and that page is skipped.
            if (client->ControlPageNameExists(name)) {
                const CXmlContainer reply = CAppCore::SendRequest("FindControlPageUniqueName",
                    client->GetControlPageByName(name).ToElemIDContainer(), kUniqueNameTimeoutSec);
                name = reply.GetValue();
            }
            // A name an earlier page of this drop took is not yet in the cache.
            if (name.IsEmpty() || claimed.count(name) > 0)
                name = LocalFreeName(page.GetName(), taken);
            // Claimed before the page is sent, so the next page in the loop cannot pick the same
            // name; it stays claimed even if the add then throws.
            claimed.insert(name);
            page.SetName(name);
            client->AddControlPage(page, folderId ? CElemID(folderId) : CElemID::GetEmpty(), true, false);
        } catch (...) {
            LogCurrentException(CCString("ControlPageViewController:performDragOperation"));
        }
    }
    // True means the text was readable, not that each page was added; failures of single pages
    // appear only in the log.
    return true;
}
