/*
 * Feeds the page editor's inspector panel with the properties of the selected element and writes
 * the user's changes back. Reads go by key through Value to _Get; writes go through SetValue to
 * _Set, and from there to _Edit, which changes a copy of the one selected element, puts it back
 * into the preview page and refreshes what the caller asks for. updateInspectorView is the common
 * refresh: it announces the keys, stores the element's look as defaults and refills the state
 * pop-up. Work that opens a dialog checks afterwards that the inspector and its connection still
 * exist.
 */
#include "ui/pages/PageInspector.h"

#include "client/ConnectionEpoch.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/kit/Alerts.h"
#include "ui/pages/PageWebImages.h"

#include <QColor>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// What a nested run (the modal action editor, an alert) can end: the
// connection, and with it the page editor and this inspector.
class CRunGuard
{
public:
    // The epoch is read at construction, so the guard has to be created before the dialog or alert
    // runs; created afterwards it would compare the new connection with itself.
    explicit CRunGuard(QObject* inspector)
        : mInspector(inspector)
        , mEpoch(CurrentConnectionEpoch())
    {
    }
    // Must be asked before any member is touched after a nested run. The inspector may be
    // destroyed, which clears the QPointer, or may still exist while the connection has been
    // replaced, which only the epoch shows.
    bool Alive() const { return mInspector && CurrentConnectionEpoch() == mEpoch; }

private:
    QPointer<QObject> mInspector;
    std::uint64_t mEpoch;
};

const char kNoneItem[] = "None";
const char kMultipleSelected[] = "- multiple selected -";

bool IsSeparatorLabel(const CCString& label)
{
    // Both spellings mark a separator line in a device's state list, so either one has to be
    // recognised.
    return label == CCString("_Separator") || label == CCString("_Seperator");
}

QVariant IdOrNone(const SPagePickerItem* item)
{
    // An invalid QVariant, rather than ID 0, says that nothing the picker offers is chosen.
    return item ? QVariant(static_cast<qulonglong>(item->id)) : QVariant();
}

QColor ToColor(const CCColor& c)
{
    return QColor(c.red, c.green, c.blue);
}

std::uint8_t Component(double c)
{
    if (c < 0)
        return 0;
    if (c >= 1)
        return 255;
    // Rounds to the nearest step instead of cutting: 0.5 * 255 = 127.5 becomes 128. The tests
    // above keep the result within 0 ... 255, so the cast cannot wrap.
    return static_cast<std::uint8_t>(std::lround(c * 255.0));
}

// A number the user typed, or nothing for an empty or unreadable field.
bool ToNumber(const QVariant& value, double& out)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    out = value.toDouble(&ok);
    // Text such as "inf" or "nan" converts successfully, so finiteness is tested as well; the
    // callers clamp and cast the number, which needs a finite one.
    return ok && std::isfinite(out);
}

} // namespace

IPageInspectorHost::~IPageInspectorHost() = default;

// These are the keys updateInspectorView announces as changed. They have to match the names _Get
// compares with, since a key it does not know reads as an invalid value.
const std::vector<std::string>& PageInspector::Keys()
{
    static const std::vector<std::string> keys { "selCount", "isEmptySelection", "isSingleSelection",
        "isMultiSelection", "selViewIndentifier", "selIsDeviceControl", "selIsVariableControl",
        "selIsDeviceOrVariableControl", "selIsImageTextControl", "selIsRefreshingImageControl",
        "selIsServerStatusControl", "selIsServerIconControl", "selTypeTag", "selDeviceElem",
        "selDeviceHasSubKeys", "selDeviceImageName", "selVariableElem", "selVariableImageName",
        "selStaticControlImageName", "selRefreshingImageURL", "selRefreshingImageDuration", "selControlWidth",
        "selControlHeight", "selShowStateImage", "selShowStateText", "selStateTextAlignmentTag",
        "selStateTextFontTag", "selStateTextPointSize", "selStateTextColor", "selCaptionStr",
        "selCaptionPlacementTag", "selCaptionFontTag", "selCaptionPointSize", "selCaptionColor",
        "selClientActionTag", "selActionControlPageElem", "selActionExternalUrlStr",
        "selActionOpensInNewWindowVisible", "selActionOpensInNewWindow", "selActionDescriptionStr" };
    return keys;
}

// Null unless exactly one existing element is selected. The pointer leads to the page's own
// element, not to a copy, so it is good only while the page keeps that element in place; fetch it
// again after an edit.
const CPageElem* PageInspector::_Selected() const
{
    const int index = _SelectedIndex();
    return index < 0 ? nullptr : &mHost.previewPage()->GetPageElem(static_cast<std::uint64_t>(index));
}

// Answers -1 for an empty or multiple selection, without a page, and for an index the page no
// longer has. A result of 0 or more therefore also proves that previewPage() is not null, which
// _Edit and _SetTypeTag rely on.
int PageInspector::_SelectedIndex() const
{
    const std::vector<int>& selection = mHost.getSelectionList();
    const CControlPage* page = mHost.previewPage();
    if (selection.size() != 1 || !page || selection[0] < 0
        || static_cast<std::uint64_t>(selection[0]) >= page->GetCount())
        return -1;
    return selection[0];
}

QVariant PageInspector::Value(const std::string& key) const
{
    // A failure while reading one key is logged and answered with an invalid value, so the panel
    // can go on reading its other keys.
    try {
        return _Get(key);
    } catch (...) {
        LogCurrentException(CCString(key));
        return QVariant();
    }
}

// Works in three stages whose order matters: keys that need only the selection count, then keys
// that have an answer with or without a single element, then, past the null check, keys that read
// the element directly. A new key that dereferences the element belongs after that check.
QVariant PageInspector::_Get(const std::string& key) const
{
    const std::size_t count = mHost.getSelectionList().size();
    if (key == "selCount")
        return static_cast<int>(count);
    if (key == "isEmptySelection")
        return count == 0;
    if (key == "isSingleSelection")
        return count == 1;
    if (key == "isMultiSelection")
        return count > 1;
    if (key == "selViewIndentifier")
        return QString::fromLatin1(count == 0 ? "background" : (count == 1 ? "basicelem" : "multisel"));

    const CPageElem* elem = _Selected();
    const std::int32_t type = elem ? elem->GetControlType() : 0;
    if (key == "selIsDeviceControl")
        return type == kPageControl_Device;
    if (key == "selIsVariableControl")
        return type == kPageControl_Variable;
    if (key == "selIsDeviceOrVariableControl")
        return type == kPageControl_Device || type == kPageControl_Variable;
    if (key == "selIsImageTextControl")
        return type == kPageControl_Image;
    if (key == "selIsRefreshingImageControl")
        return type == kPageControl_RefreshingImage;
    if (key == "selIsServerStatusControl")
        return type == kPageControl_ServerStatus;
    if (key == "selIsServerIconControl")
        return type == kPageControl_ServerIcon;
    if (key == "selHasState")
        return type == kPageControl_Device || type == kPageControl_Variable
            || type == kPageControl_ServerStatus;
    if (key == "selCaptionStr")
        return elem ? ToQString(elem->GetCaptionName()) : QString::fromLatin1(kMultipleSelected);
    if (key == "selTypeTag")
        return elem ? type : 1;
    if (key == "selCaptionPlacementTag")
        return elem ? elem->GetCaptionPlacement() : 2;
    // Each image key answers only for its own control type. For a variable element with an image,
    // "selVariableImageName" gives the file name while the device and static keys give "None".
    if (key == "selDeviceImageName" || key == "selVariableImageName" || key == "selStaticControlImageName") {
        const std::int32_t wanted = key == "selDeviceImageName"
            ? kPageControl_Device
            : (key == "selVariableImageName" ? kPageControl_Variable : kPageControl_Image);
        if (elem && type == wanted && !elem->GetImageFileName().IsEmpty())
            return ToQString(elem->GetImageFileName());
        return QString::fromLatin1(kNoneItem);
    }
    // Without a single selected element, switches read as off, tags and the duration as 0, and the
    // remaining keys as no value. Below this block the element is known to exist.
    if (!elem) {
        if (key == "selDeviceHasSubKeys" || key == "selShowStateImage" || key == "selShowStateText"
            || key == "selActionOpensInNewWindowVisible" || key == "selActionOpensInNewWindow")
            return false;
        if (key == "selStateTextAlignmentTag" || key == "selStateTextFontTag" || key == "selCaptionFontTag"
            || key == "selClientActionTag" || key == "selRefreshingImageDuration")
            return 0;
        return QVariant();
    }
    const std::int32_t action = elem->GetClientActionType();
    // A target that is not among the devices offered when the editor opened reads as no value,
    // though the element still stores its ID.
    if (key == "selDeviceElem")
        return type == kPageControl_Device
            ? IdOrNone(SPagePickers::Find(mPickers.devices, elem->GetTargetElemID()))
            : QVariant();
    if (key == "selDeviceHasSubKeys") {
        const SPagePickerItem* device = type == kPageControl_Device
            ? SPagePickers::Find(mPickers.devices, elem->GetTargetElemID())
            : nullptr;
        // The flag comes from the picker's copy of the device, not from the database, so a device
        // missing from the pickers reads as having no states to choose from.
        return device && device->supportsKeyedState;
    }
    if (key == "selVariableElem")
        return type == kPageControl_Variable
            ? IdOrNone(SPagePickers::Find(mPickers.variables, elem->GetTargetElemID()))
            : QVariant();
    if (key == "selRefreshingImageURL") {
        if (type != kPageControl_RefreshingImage || elem->GetImageFileURL(false).IsEmpty())
            return QVariant();
        return ToQString(elem->GetImageFileURL(false));
    }
    // The element stores milliseconds and the panel shows seconds: 2500 reads as 2.5. _Set does
    // the reverse.
    if (key == "selRefreshingImageDuration")
        return type == kPageControl_RefreshingImage
            ? static_cast<double>(elem->GetImageRefreshDuration()) / 1000.0
            : 0.0;
    if (key == "selControlWidth")
        return static_cast<qlonglong>(elem->GetSize().x);
    if (key == "selControlHeight")
        return static_cast<qlonglong>(elem->GetSize().y);
    if (key == "selShowStateImage")
        return elem->GetShowStateImage();
    if (key == "selShowStateText")
        return elem->GetShowStateText();
    if (key == "selStateTextAlignmentTag")
        return elem->GetStateTextAlignment();
    if (key == "selStateTextFontTag")
        return elem->GetStateTextFontType();
    if (key == "selStateTextPointSize")
        return elem->GetStateTextPointSize();
    if (key == "selStateTextColor")
        return ToColor(elem->GetStateTextFontColor());
    if (key == "selCaptionFontTag")
        return elem->GetCaptionFontType();
    if (key == "selCaptionPointSize")
        return elem->GetCaptionPointSize();
    if (key == "selCaptionColor")
        return ToColor(elem->GetCaptionFontColor());
    if (key == "selClientActionTag")
        return action;
    // Both go-to-page actions share one page picker. With another action the link fields do not
    // name a page, so nothing is shown as chosen.
    if (key == "selActionControlPageElem")
        return action == kPageClientAction_GoToPage || action == kPageClientAction_GoToPage2
            ? IdOrNone(SPagePickers::Find(mPickers.pages, elem->GetLinkTargetID()))
            : QVariant();
    if (key == "selActionExternalUrlStr")
        return action == kPageClientAction_OpenURL ? QVariant(ToQString(elem->GetLinkTarget())) : QVariant();
    // kPageClientAction_GoToPage2 takes a target page as kPageClientAction_GoToPage does, but does
    // not offer the new-window choice.
    if (key == "selActionOpensInNewWindowVisible")
        return action == kPageClientAction_GoToPage || action == kPageClientAction_OpenURL;
    if (key == "selActionOpensInNewWindow")
        return elem->GetLinkOpensInNewWindow();
    if (key == "selActionDescriptionStr") {
        // A group with one step that does nothing reads as "none"; otherwise the steps'
        // description is shown, and an empty description becomes no value.
        const CActionGroup& group = elem->GetServerAction();
        if (group.HasOneStep() && group.ItemAt(0).IsNoneAction())
            return QStringLiteral("none");
        const CCString text = group.DescribeSteps(true, true);
        return text.IsEmpty() ? QVariant() : QVariant(ToQString(text));
    }
    return QVariant();
}

// ---- the element edit ------------------------------------------------------------------------

template <typename TChange> void PageInspector::_Edit(TChange change, EAfter after, bool refocus)
{
    const int index = _SelectedIndex();
    if (index >= 0) {
        CControlPage& page = *mHost.previewPage();
        CPageElem copy(page.GetPageElem(static_cast<std::uint64_t>(index)));
        if (change(copy)) {
            page.ReplacePageElem(static_cast<std::uint64_t>(index), copy);
            // Comes after the replacement, so that the host works from the new element when it
            // updates the preview of this index.
            mHost.updateServerPreview(index);
            switch (after) {
            case EAfter::Inspector:
                // This also redraws the canvas, so no separate call is needed here.
                updateInspectorView(true);
                break;
            // The panel is refreshed only once control is back in the event loop, after the
            // handler that delivered the value has finished. The canvas does not wait and is
            // redrawn at once. The timer's context object and the QPointer keep the callback from
            // reaching an inspector destroyed in between.
            case EAfter::DelayedInspector: {
                QPointer<PageInspector> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->updateInspectorView(true);
                });
                mHost.updateCanvasView();
                break;
            }
            case EAfter::Canvas:
                mHost.updateCanvasView();
                break;
            case EAfter::Nothing:
                break;
            }
        }
    }
    if (refocus)
        mHost.focusOnCanvas();
}

// Unlike a failed read, which is only logged, a failed write is shown to the user as an alert over
// the inspector's window.
void PageInspector::SetValue(const std::string& key, const QVariant& value)
{
    try {
        _Set(key, value);
    } catch (...) {
        AlertCaughtError(CCString(key), CCString(), mHost.inspectorWindow());
    }
}

// Converts the panel's value for the key and hands the change to _Edit or to one of the setters
// below. Values that cannot be used are dropped or clamped before _Edit is reached, and an unknown
// key falls through without effect.
void PageInspector::_Set(const std::string& key, const QVariant& value)
{
    if (key == "selTypeTag")
        return _SetTypeTag(value.toInt());
    if (key == "selDeviceElem")
        return _SetDevice(value.toULongLong());
    if (key == "selVariableElem")
        return _SetVariable(value.toULongLong());
    if (key == "selDeviceImageName")
        return _SetImageName(kPageControl_Device, value.toString());
    if (key == "selVariableImageName")
        return _SetImageName(kPageControl_Variable, value.toString());
    if (key == "selStaticControlImageName")
        return _SetImageName(kPageControl_Image, value.toString());
    if (key == "selControlWidth" || key == "selControlHeight")
        return _SetControlSize(key == "selControlWidth", value);
    if (key == "selRefreshingImageURL") {
        const QString text = value.toString();
        // The word "None" in the field means no address and is stored as an empty string.
        const CCString url = text == QLatin1String(kNoneItem) ? CCString() : FromQString(text);
        CCString oldUrl;
        // The callback also notes the old address for the cache update below. An unchanged address
        // edits nothing, yet if it is not empty it still goes to updateUrlImageCache, with old and
        // new alike.
        _Edit(
            [&](CPageElem& e) {
                oldUrl = e.GetImageFileURL(false);
                if (oldUrl == url)
                    return false;
                e.SetImageFileURL(url);
                return true;
            },
            EAfter::Inspector, false);
        // The canvas draws what is fetched: the address without "forcebasic:".
        if (!url.IsEmpty())
            mHost.updateUrlImageCache(PageImageFetchAddress(oldUrl), PageImageFetchAddress(url));
        return;
    }
    if (key == "selRefreshingImageDuration") {
        double seconds = 0;
        // An unreadable duration changes nothing; the refresh makes the field show the stored
        // value again, and the canvas needs no redraw.
        if (!ToNumber(value, seconds))
            return updateInspectorView(false);
        seconds = std::clamp(seconds, kMinRefreshSeconds, kMaxRefreshSeconds);
        return _Edit(
            [&](CPageElem& e) {
                // Seconds are already clamped here, so the product fits: 2.5 is stored as 2500
                // milliseconds.
                e.SetImageRefreshDuration(static_cast<std::uint64_t>(std::llround(seconds * 1000.0)));
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selShowStateImage" || key == "selShowStateText") {
        // The two keys behave as a pair of radio buttons. Only the one switched on acts, setting
        // its own flag and clearing the other; the "off" of its partner is ignored, as it would
        // otherwise count as a choice of its own.
        if (!value.toBool())
            return;
        const bool image = key == "selShowStateImage";
        return _Edit(
            [&](CPageElem& e) {
                e.SetShowStateImage(image);
                e.SetShowStateText(!image);
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selStateTextAlignmentTag" || key == "selStateTextFontTag" || key == "selCaptionPlacementTag"
        || key == "selCaptionFontTag") {
        // An invalid value would convert to 0 and be stored as if that tag had been chosen.
        if (!value.isValid())
            return;
        const std::int32_t tag = value.toInt();
        return _Edit(
            [&](CPageElem& e) {
                if (key == "selStateTextAlignmentTag")
                    e.SetStateTextAlignment(tag);
                else if (key == "selStateTextFontTag")
                    e.SetStateTextFontType(tag);
                else if (key == "selCaptionPlacementTag")
                    e.SetCaptionPlacement(tag);
                else
                    e.SetCaptionFontType(tag);
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selStateTextPointSize" || key == "selCaptionPointSize") {
        double size = 0;
        if (!ToNumber(value, size))
            return;
        // The fraction is cut off and the range applied while the number is still a double, so a
        // huge entry cannot overflow the cast; 12.9 becomes 12.
        const auto points = static_cast<std::int32_t>(
            std::clamp<double>(std::trunc(size), CPageElem::kMinPointSize, CPageElem::kMaxPointSize));
        return _Edit(
            [&](CPageElem& e) {
                if (key == "selStateTextPointSize")
                    e.SetStateTextPointSize(points);
                else
                    e.SetCaptionPointSize(points);
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selStateTextColor" || key == "selCaptionColor") {
        const QColor color = value.value<QColor>();
        if (!value.isValid() || !color.isValid())
            return;
        // A colour given in another model, such as HSV, is converted first, so the three
        // components read below are red, green and blue.
        const QColor rgb = color.toRgb();
        const CCColor c { Component(rgb.redF()), Component(rgb.greenF()), Component(rgb.blueF()) };
        return _Edit(
            [&](CPageElem& e) {
                if (key == "selStateTextColor")
                    e.SetStateTextFontColor(c);
                else
                    e.SetCaptionFontColor(c);
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selCaptionStr") {
        const CCString caption = FromQString(value.toString());
        // Only the canvas follows a caption change. The panel is not reloaded and the focus is not
        // moved to the canvas, so a field being typed in is left undisturbed.
        return _Edit(
            [&](CPageElem& e) {
                if (e.GetCaptionName() == caption)
                    return false;
                e.SetCaptionName(caption);
                return true;
            },
            EAfter::Canvas, false);
    }
    if (key == "selClientActionTag") {
        const std::int32_t tag = value.toInt();
        return _Edit(
            [&](CPageElem& e) {
                // After a change of action at most one of the two link fields is filled: the page
                // ID for a go-to-page action, the address for opening a URL, neither for the rest.
                // A go-to-page action starts at the first page offered, or at 0 when there is
                // none.
                e.SetClientActionType(tag);
                if (tag == kPageClientAction_GoToPage || tag == kPageClientAction_GoToPage2) {
                    e.SetLinkTargetID(mPickers.pages.empty() ? 0 : mPickers.pages.front().id);
                    e.SetLinkTarget(CCString());
                } else if (tag == kPageClientAction_OpenURL) {
                    e.SetLinkTarget(CCString("http://"));
                    e.SetLinkTargetID(0);
                } else {
                    e.SetLinkTarget(CCString());
                    e.SetLinkTargetID(0);
                }
                return true;
            },
            EAfter::DelayedInspector, true);
    }
    if (key == "selActionControlPageElem") {
        const SPagePickerItem* page = SPagePickers::Find(mPickers.pages, value.toULongLong());
        // Only a page from the pickers is accepted; an ID of 0 or an unknown one leaves the
        // element as it is.
        if (!page)
            return;
        return _Edit(
            [&](CPageElem& e) {
                // Choosing a page turns an action of another kind into kPageClientAction_GoToPage,
                // while an element already using kPageClientAction_GoToPage2 keeps it.
                if (e.GetClientActionType() != kPageClientAction_GoToPage
                    && e.GetClientActionType() != kPageClientAction_GoToPage2)
                    e.SetClientActionType(kPageClientAction_GoToPage);
                e.SetLinkTargetID(page->id);
                e.SetLinkTarget(CCString());
                return true;
            },
            EAfter::Inspector, true);
    }
    if (key == "selActionExternalUrlStr") {
        const CCString url = FromQString(value.toString());
        return _Edit(
            [&](CPageElem& e) {
                // The same address still counts as a change while a page ID is stored, because
                // that ID has to be cleared.
                if (e.GetLinkTarget() == url && e.GetLinkTargetID() == 0)
                    return false;
                e.SetLinkTarget(url);
                e.SetLinkTargetID(0);
                return true;
            },
            EAfter::Nothing, false);
    }
    if (key == "selActionOpensInNewWindow") {
        const bool newWindow = value.toBool();
        return _Edit(
            [&](CPageElem& e) {
                if (e.GetLinkOpensInNewWindow() == newWindow)
                    return false;
                e.SetLinkOpensInNewWindow(newWindow);
                return true;
            },
            EAfter::Nothing, false);
    }
}

// Gives the selected element another control type, with the stored look and the starting action of
// that type. Server status and server icon controls are limited to one of each per page, so either
// is refused with an alert when the page already has one.
void PageInspector::_SetTypeTag(std::int32_t type)
{
    const CPageElem* elem = _Selected();
    if (!elem) {
        mHost.focusOnCanvas();
        return;
    }
    const CControlPage& page = *mHost.previewPage();
    if ((type == kPageControl_ServerIcon || type == kPageControl_ServerStatus)
        && page.CountElemsOfType(type) > 0) {
        // Nothing has been edited yet, so the refresh in the callback makes the type picker show
        // the element's real type again. The callback may run after the inspector is gone, hence
        // the QPointer.
        QPointer<PageInspector> self(this);
        RunAlertForKey(CCString("ErrOnlyOneStatusControlPerControlPage"), mHost.inspectorWindow(), [self] {
            if (self)
                self->updateInspectorView(false);
        });
        mHost.focusOnCanvas();
        return;
    }
    _Edit(
        [&](CPageElem& e) {
            // The element keeps its place and size on the page, whatever the new type's defaults
            // bring. The null device below means that a device element starts with the first
            // device offered.
            const CCPoint position = e.GetPosition();
            const CCPoint size = e.GetSize();
            SetElemPropsFromPrefsForType(e, type, nullptr, mPickers);
            e.SetSize(size);
            e.SetPosition(position);
            return true;
        },
        EAfter::Inspector, true);
}

// Points a device element at another device and carries along what depended on the old one: the
// caption, a one-step server action and the chosen state. The steps share one _Edit, so the page
// receives them together or not at all.
void PageInspector::_SetDevice(std::uint64_t id)
{
    const SPagePickerItem* device = SPagePickers::Find(mPickers.devices, id);
    if (!device) {
        // Only the devices offered may be chosen: a missing one stays as it is.
        mHost.focusOnCanvas();
        return;
    }
    _Edit(
        [&](CPageElem& e) {
            if (e.GetControlType() != kPageControl_Device)
                return false;
            // Has to be read before the new target is set: the tests below use it to tell whether
            // the action was aimed at the element's own device.
            const std::uint64_t oldDevice = e.GetTargetElemID();
            e.SetTargetElemID(device->id);
            // An empty caption stays empty; any other text, even one the user typed, gives way to
            // the new device's name.
            if (!e.GetCaptionName().IsEmpty())
                e.SetCaptionName(device->name);
            CActionGroup& group = e.GetServerAction();
            // A group with several steps, or with none, is left as it is.
            if (group.HasOneStep()) {
                CActionWrapper& step = group.ItemAt(0);
                const std::string kind = device->controlViewIdentifier.GetStdString();
                const int stepClass = step.GetClass();
                // A step aimed at some other device is left alone. Otherwise it keeps its action
                // when the new device is of the matching kind, and is replaced by that kind's
                // usual action when not: a sprinkler step moved to a "basic" device becomes a
                // toggle of that device.
                const auto retargetOrDefault = [&](const char* matching) {
                    if (step.GetDeviceID() != oldDevice)
                        return;
                    if (kind == matching)
                        step.SetDeviceID(device->id, true);
                    else
                        SetActionDefaultsFromDevIdentifier(step, device->controlViewIdentifier, device->id);
                };
                switch (stepClass) {
                // An empty step has no device to compare, so it takes the new device's usual
                // action unconditionally.
                case CActionBase::kClass_None:
                    SetActionDefaultsFromDevIdentifier(step, device->controlViewIdentifier, device->id);
                    break;
                case CActionBase::kClass_Device:
                    retargetOrDefault("basic");
                    break;
                case CActionBase::kClass_Sprinkler:
                    retargetOrDefault("sprinkler");
                    break;
                case CActionBase::kClass_Thermostat:
                    retargetOrDefault("hvac");
                    break;
                case CActionBase::kClass_IO:
                    retargetOrDefault("inputoutput");
                    break;
                case CActionBase::kClass_SpeedControl:
                    retargetOrDefault("speedControl");
                    break;
                // These steps are not tied to a kind of device, so only the device ID changes.
                case CActionBase::kClass_General:
                    if (step.GetDeviceID() == oldDevice)
                        step.SetDeviceID(device->id, true);
                    break;
                case CActionBase::kClass_Plugin:
                    if (step.GetDeviceID() == oldDevice) {
                        // A plugin's action makes sense only for devices of the same plugin, so
                        // the plugin IDs must match too; otherwise the step starts over with the
                        // usual action for the new device.
                        if (kind == "plugin" && step.AsPlugin()->PluginID() == device->pluginId)
                            step.SetDeviceID(device->id, true);
                        else
                            SetActionDefaultsFromDevIdentifier(
                                step, device->controlViewIdentifier, device->id);
                    }
                    break;
                // Steps of other classes are not aimed at the element's device and stay unchanged.
                default:
                    break;
                }
            }
            // The state key stays only when the new device has that state.
            bool keep = false;
            // The pickers are copies, so the device may have left the database since; it is looked
            // up there before its states are read. Without a connection, or without the device,
            // the key is dropped.
            if (!e.GetTargetElemSubKey().IsEmpty())
                if (const CDatabaseClient* client = CDatabaseClient::GetCurrent())
                    if (client->DeviceIDExists(device->id))
                        keep = client->GetDeviceByID(device->id)
                                   .GetDevice()
                                   .GetStates()
                                   .HasKey(e.GetTargetElemSubKey());
            // The refresh after this edit then goes through _UpdateDeviceSubKeysPopup, which fills
            // an empty key with the first state if the new device offers any.
            if (!keep)
                e.SetTargetElemSubKey(CCString());
            return true;
        },
        EAfter::Inspector, true);
}

// The counterpart of _SetDevice for variables. An ID the pickers lack changes nothing and only
// returns the focus to the canvas.
void PageInspector::_SetVariable(std::uint64_t id)
{
    const SPagePickerItem* variable = SPagePickers::Find(mPickers.variables, id);
    if (!variable) {
        mHost.focusOnCanvas();
        return;
    }
    _Edit(
        [&](CPageElem& e) {
            if (e.GetControlType() != kPageControl_Variable)
                return false;
            // Kept for the action test below, which follows the element only if the step modified
            // this same variable.
            const std::uint64_t oldVariable = e.GetTargetElemID();
            e.SetTargetElemID(variable->id);
            if (!e.GetCaptionName().IsEmpty())
                e.SetCaptionName(variable->name);
            CActionGroup& group = e.GetServerAction();
            // The class is tested before AsModifyVariable is called, and the order of the
            // conditions keeps it so. Steps of other classes, and those modifying another
            // variable, stay as they are.
            if (group.HasOneStep() && group.ItemAt(0).GetClass() == CActionBase::kClass_ModifyVariable
                && group.ItemAt(0).AsModifyVariable()->GetVarID() == oldVariable)
                group.ItemAt(0).AsModifyVariable()->SetVarID(variable->id);
            return true;
        },
        EAfter::Inspector, true);
}

void PageInspector::_SetImageName(std::int32_t type, const QString& name)
{
    const CCString file = name == QLatin1String(kNoneItem) ? CCString() : FromQString(name);
    _Edit(
        [&](CPageElem& e) {
            // The three image keys share this method, so the type test stops a value meant for one
            // kind of control from landing on another. An unchanged name causes no refresh.
            if (e.GetControlType() != type || e.GetImageFileName() == file)
                return false;
            e.SetImageFileName(file);
            return true;
        },
        EAfter::Inspector, true);
}

// Sets one side of a refreshing image and leaves the other alone. For other control types it
// throws, which SetValue turns into an alert.
void PageInspector::_SetControlSize(bool width, const QVariant& value)
{
    const CPageElem* elem = _Selected();
    if (!elem)
        return;
    if (elem->GetControlType() != kPageControl_RefreshingImage)
        ThrowError(CCString(kLowLevelBadParameterError),
            CCString("control size only settable for refreshing image type"));
    double number = 0;
    // An empty or unreadable entry, or one below 1, gives the minimum size. Otherwise the fraction
    // is dropped (120.7 becomes 120) and the cap is applied before the cast, so a huge entry
    // cannot overflow it.
    const std::int64_t size = !ToNumber(value, number) || number < 1
        ? kMinControlSize
        : static_cast<std::int64_t>(std::min<double>(std::trunc(number), kMaxControlSize));
    _Edit(
        [&](CPageElem& e) {
            CCPoint s = e.GetSize();
            (width ? s.x : s.y) = size;
            e.SetSize(s);
            return true;
        },
        EAfter::Inspector, false);
}

// ---- the server action and the state pop-up ----------------------------------------------------

void PageInspector::editActionHit()
{
    const CRunGuard guard(this);
    try {
        if (const CPageElem* elem = _Selected()) {
            CActionGroup copy(elem->GetServerAction());
            const bool ok = ActionGroupController::runDialogModalFor(copy);
            // Nothing of this object may be used before this test, as the dialog runs its own
            // event loop. When the guard fails, the method leaves without the focus call, since
            // mHost may be gone too.
            if (!guard.Alive())
                return;
            if (ok)
                _Edit(
                    [&](CPageElem& e) {
                        e.GetServerAction() = copy;
                        return true;
                    },
                    EAfter::Inspector, false);
        }
    } catch (...) {
        AlertCaughtError(CCString("editActionHit"), CCString(), mHost.inspectorWindow());
        // The alert is a nested run as well, so the guard is asked again before mHost is used.
        if (!guard.Alive())
            return;
    }
    mHost.focusOnCanvas();
}

// Reads the device's states from the database as rows for the pop-up. Separators are kept as rows,
// so a row's position in the answer is also its pop-up index. Without a connection or the device
// the answer is empty.
std::vector<PageInspector::SStateEntry> PageInspector::_StateListOf(std::uint64_t deviceId) const
{
    std::vector<SStateEntry> entries;
    const CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client || !client->DeviceIDExists(deviceId))
        return entries;
    const CXmlVector list = client->GetDeviceByID(deviceId).BuildStateList();
    for (const CXmlContainer& item : list) {
        if (!item.IsDict())
            continue;
        const CXmlDict& dict = item.GetDict();
        SStateEntry entry;
        const CCString label = dict.GetValue(CCString("StateLabel"));
        entry.separator = IsSeparatorLabel(label);
        entry.label = ToQString(label);
        entry.key = dict.GetValue(CCString("Key"));
        // A row without a "Disabled" entry counts as enabled.
        entry.disabled = dict.HasKey(CCString("Disabled")) && dict.Get(CCString("Disabled")).GetBool();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Finds the row holding the key, or else the first row that is not a separator, and -1 if there is
// none. For the rows separator, "a", "b", the key "b" gives 2 with matched set, while an unknown
// key gives 1 with matched cleared.
int PageInspector::ChooseStateEntry(
    const std::vector<SStateEntry>& entries, const CCString& key, bool& matched)
{
    matched = false;
    int fallback = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator)
            continue;
        if (entries[i].key == key) {
            matched = true;
            return static_cast<int>(i);
        }
        if (fallback < 0)
            fallback = static_cast<int>(i);
    }
    return fallback;
}

void PageInspector::_UpdateDeviceSubKeysPopup()
{
    // Cleared before the tests, so an early return leaves an empty pop-up instead of the previous
    // element's states.
    mSubKeys.clear();
    mSubKeyIndex = -1;
    const CPageElem* elem = _Selected();
    // Asking through Value means that a failure there is logged and reads as false, leaving the
    // pop-up empty.
    if (!elem || !Value("selDeviceHasSubKeys").toBool())
        return;
    mSubKeys = _StateListOf(elem->GetTargetElemID());
    bool matched = false;
    mSubKeyIndex = ChooseStateEntry(mSubKeys, elem->GetTargetElemSubKey(), matched);
    // A stored state the device lacks falls back on its first state; a list
    // with no state at all leaves the element alone.
    if (!matched && mSubKeyIndex >= 0) {
        const CCString key = mSubKeys[static_cast<std::size_t>(mSubKeyIndex)].key;
        // No refresh is requested here: this runs inside updateInspectorView, and asking for the
        // inspector would enter it a second time.
        _Edit(
            [&](CPageElem& e) {
                e.SetTargetElemSubKey(key);
                return true;
            },
            EAfter::Nothing, false);
    }
}

void PageInspector::deviceSubKeysPopupHit(int index)
{
    const CRunGuard guard(this);
    try {
        const CPageElem* elem = _Selected();
        if (elem && !mSubKeys.empty()) {
            // The states are read again, and the index is checked against this new list, not
            // against mSubKeys. An index beyond its end, or one on a separator, changes nothing.
            const std::vector<SStateEntry> entries = _StateListOf(elem->GetTargetElemID());
            if (index >= 0 && static_cast<std::size_t>(index) < entries.size()
                && !entries[static_cast<std::size_t>(index)].separator) {
                const CCString key = entries[static_cast<std::size_t>(index)].key;
                _Edit(
                    [&](CPageElem& e) {
                        e.SetTargetElemSubKey(key);
                        return true;
                    },
                    EAfter::Inspector, false);
            }
        }
    } catch (...) {
        AlertCaughtError(CCString("deviceSubKeysPopupHit"), CCString(), mHost.inspectorWindow());
        if (!guard.Alive())
            return;
    }
    mHost.focusOnCanvas();
}

// ---- the inspector update ----------------------------------------------------------------------

void PageInspector::updateInspectorView(bool redraw)
{
    NotifyChanged(Keys());
    if (const CPageElem* elem = _Selected()) {
        try {
            RememberElemAsDefaults(*elem);
            // May itself edit the element when its stored state is not in the list, so it comes
            // before the panes and the canvas are refreshed.
            _UpdateDeviceSubKeysPopup();
        } catch (...) {
            // A failure to store the defaults or to read the states is only logged; the panes and
            // the canvas are still refreshed below.
            LogCurrentException(CCString("updateInspectorView"));
        }
    } else {
        // With no single element there are no states to offer, and rows left from the last one
        // would let deviceSubKeysPopupHit pass its test for an empty list.
        mSubKeys.clear();
        mSubKeyIndex = -1;
    }
    _RefreshPanes();
    if (redraw)
        mHost.updateCanvasView();
}
