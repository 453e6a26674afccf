// The page editor's part in copy, paste and drops: reading page element texts
// and adding the elements they describe.

#include "ui/pages/PageEditorController.h"

#include "controlpages/PageElem.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "ui/browser/DeviceElem.h"
#include "ui/kit/Alerts.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageElemDefaults.h"
#include "ui/pages/PageInspector.h"
#include "ui/pages/PageMarginView.h"

namespace {

const CCString kOneStatusAlert("ErrOnlyOneStatusControlPerControlPage");

// Both the element name and the dictionary form count: a "PageElem" of another form is skipped
// inside a list and refused when it stands alone.
bool IsPageElem(const CXmlContainer& item)
{
    return item.IsDict() && item.GetName() == CCString("PageElem");
}

// The types a page may hold once. _AppendPageElem asks this before it touches the page.
bool IsOneOfAKind(std::int32_t type)
{
    return type == kPageControl_ServerStatus || type == kPageControl_ServerIcon;
}

} // namespace

// Parses into a throwaway dictionary, so that the text's own root becomes that dictionary's single
// entry. An empty text, one over the limit and one the reader throws on all come back as nullopt,
// so callers have a single failure to check. A text of exactly kMaxPageElemText bytes is still
// read.
std::optional<CXmlContainer> ReadPasteboardXml(const QByteArray& data)
{
    if (data.isEmpty() || static_cast<std::size_t>(data.size()) > PageEditorController::kMaxPageElemText)
        return std::nullopt;
    try {
        CXmlDict root(CCString("wrapper"));
        CXmlReader reader(data.constData(), static_cast<std::size_t>(data.size()));
        reader.Read(&root, false);
        if (root.GetSize() != 1)
            return std::nullopt;
        // Returned as a copy, since the wrapper dictionary ends with this block.
        return root.begin()->second;
    } catch (const CCError&) {
        return std::nullopt;
    }
}

bool PageEditorController::validatePageListXML(const QByteArray& text)
{
    std::vector<QByteArray> texts;
    return readPageListXML(text, texts);
}

// Each element is written out again as a text of its own, which is the form _ReadPageElem takes.
// Other children are passed over: a list of two elements and one foreign entry gives two texts.
// The caller's vector is replaced only on success and keeps its contents on a refusal.
bool PageEditorController::readPageListXML(const QByteArray& text, std::vector<QByteArray>& texts)
{
    const std::optional<CXmlContainer> root = ReadPasteboardXml(text);
    if (!root || !root->IsVector() || root->GetName() != CCString("PageElemList"))
        return false;
    std::vector<QByteArray> found;
    for (const CXmlContainer& item : root->GetVector())
        if (IsPageElem(item))
            found.push_back(QByteArray::fromStdString(CXmlWriter::ToText(item).GetStdString()));
    if (found.empty())
        return false;
    texts = std::move(found);
    return true;
}

CPageElem PageEditorController::_ReadPageElem(const QByteArray& text)
{
    const std::optional<CXmlContainer> root = ReadPasteboardXml(text);
    if (!root || !IsPageElem(*root))
        ThrowError(CCString(kFileParseError), CCString("not a page element"));
    CPageElem elem;
    elem.SED(root->GetDict());
    return elem;
}

bool PageEditorController::_AppendPageElem(const CPageElem& elem, bool addToSelection)
{
    const std::int32_t type = elem.GetControlType();
    if (IsOneOfAKind(type) && mPreviewPage->CountElemsOfType(type) > 0)
        return false;
    mPreviewPage->AddPageElem(elem);
    updateServerPreview(-1);
    // The new element is the last one, so its index is the count less one: with four elements
    // after the add, index 3 is selected.
    if (addToSelection)
        this->addToSelection(static_cast<int>(mPreviewPage->GetCount()) - 1, true);
    if (mCanvas)
        mCanvas->update();
    return true;
}

bool PageEditorController::addPageElemFromXML(const QByteArray& text, bool addToSelection)
{
    if (_AppendPageElem(_ReadPageElem(text), addToSelection))
        return true;
    RunAlertForKey(kOneStatusAlert, window(), [] {});
    return false;
}

bool PageEditorController::addPageElemsFromXML(const std::vector<QByteArray>& texts)
{
    // All read before any is added: a text that cannot be read leaves the
    // page as it was.
    std::vector<CPageElem> elems;
    try {
        for (const QByteArray& text : texts)
            elems.push_back(_ReadPageElem(text));
    } catch (const CCError& error) {
        LogCaughtException(CCString("addPageElemFromXML"), error);
        refusePaste();
        return false;
    }
    // Cleared first, because each append below adds to the selection; elements selected before
    // would otherwise stay in it.
    setSingleSelection(-1, false);
    bool refused = false;
    // The append stands left of the "or" so that it runs even after an earlier refusal. With two
    // server status elements pasted into a page that has none, the first is added, the second
    // refused, and any later elements still follow. One alert then covers them all, and the result
    // is still true.
    for (const CPageElem& elem : elems)
        refused = !_AppendPageElem(elem, true) || refused;
    if (refused)
        RunAlertForKey(kOneStatusAlert, window(), [] {});
    _FocusOnCanvas();
    return true;
}

void PageEditorController::addPageElemFromItemNode(
    const DeviceElem& device, const CCPoint& pagePoint, bool addToSelection)
{
    // A dropped device takes the stored look of device elements and the usual
    // action for its kind, as a new element does.
    // Built from the device itself, not from the pickers' copy taken when the
    // editor opened: the device may be newer than the copy, or changed since.
    CPageElem elem;
    static const SPagePickers kNoPickers;
    const SPagePickers& pickers = mInspector ? mInspector->pickers() : kNoPickers;
    SPagePickerItem dropped;
    dropped.id = device.elemId();
    dropped.name = device.name();
    dropped.controlViewIdentifier = device.attrs().controlViewIdentifier;
    dropped.pluginId = device.pluginID();
    dropped.supportsKeyedState = device.attrs().supportsKeyedState;
    SetElemPropsFromPrefsForType(elem, kPageControl_Device, &dropped, pickers);
    // Set after the defaults, which give no position. The append's result is not needed, as a
    // device control is not one of a kind.
    elem.SetPosition(pagePoint);
    _AppendPageElem(elem, addToSelection);
    _FocusOnCanvas();
}

void PageEditorController::refusePaste()
{
    RunAlert(CCString("The page elements could not be read."),
        CCString("The data is not a list of page elements, or it is damaged. Nothing was added to the page."),
        window(), [] {});
}
