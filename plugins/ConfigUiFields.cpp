/*
 * Holds the state, values and integer geometry of dialog controls, the area that stacks them, and
 * the proxy that turns another field's value into visibility. A control is built from its XML
 * element, with label and widget frames set from text metrics, and is then aligned, stretched and
 * positioned by KVXView::addSubview. Value changes end in _AnnounceValue, which stores and
 * notifies only on a real difference. The user... methods filter input by kind and state first,
 * and they alone lead to the change handler, so values set by code notify observers without
 * calling it.
 */
#include "plugins/ConfigUiFields.h"

#include "foundation/NamedException.h"

#include <algorithm>
#include <cctype>
#include <cmath>

IKvxTextMetrics::~IKvxTextMetrics() = default;

namespace {

int _LineHeight(EKvxFont font)
{
    switch (font) {
    case EKvxFont::kSmall:
        return 14;
    case EKvxFont::kMini:
        return 11;
    default:
        return 17;
    }
}

std::string _Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Keeps empty parts, so "a,,b" gives three, and an empty text still gives one empty part. Callers
// can therefore count on their loop running at least once.
std::vector<std::string> _SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Accepts only the word "true" in any letter case, without trimming; a missing attribute is false.
// It does not go through ConfigBoolValue as _BoolAttribute does, so the two are not
// interchangeable.
bool _IsTrueWord(const CCString* text)
{
    if (!text)
        return false;
    std::string lower = text->GetStdString();
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true";
}

bool _BoolAttribute(const CConfigXmlElement& field, const char* name)
{
    const CCString* text = field.Attribute(name);
    return text && ConfigBoolValue(*text);
}

std::uint8_t _Component(double value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, gives 0 here and
    // never reaches lround. In range, 0.5 becomes 127.5 and rounds to 128.
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0));
}

} // namespace

// Stands in as a menu's selection when its defaultValue is present but empty and no option has an
// empty value.
const KVXListItem kKvxSelectFirstItem { CCString("%%selectFirstItemName%%"),
    CCString("%%selectFirstItemVal%%") };

CKvxSize CKvxFixedMetrics::TextSize(const CCString& text, EKvxFont font) const
{
    const int per = font == EKvxFont::kRegular || font == EKvxFont::kControl ? 7 : 6;
    return { static_cast<int>(text.GetCharCount()) * per, _LineHeight(font) };
}

int CKvxFixedMetrics::WrappedHeight(const CCString& text, int width, EKvxFont font) const
{
    const int textWidth = TextSize(text, font).width;
    // Rounds the division up: 30 regular characters are 210 wide, and at width 80 that is (210 +
    // 79) / 80 = 3 lines, or 51 high. Empty text still takes one line, and a width of zero or less
    // skips the division.
    const int lines = width > 0 ? std::max(1, (textWidth + width - 1) / width) : 1;
    return lines * _LineHeight(font);
}

// Splits the markers out of a menu item's name: "%%disabled:Copy%%" gives the text "Copy" with
// disabled set, and the closing "%%" may be absent. A separator must match in full and leaves the
// text empty.
CKvxMenuTitle ParseKvxMenuTitle(const CCString& title)
{
    static const std::string kSeparator = "%%separator%%";
    static const std::string kDisabled = "%%disabled:";
    const std::string& text = title.GetStdString();
    CKvxMenuTitle parsed;
    if (text == kSeparator) {
        parsed.separator = true;
    } else if (text.compare(0, kDisabled.size(), kDisabled) == 0) {
        std::string rest = text.substr(kDisabled.size());
        if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "%%") == 0)
            rest.resize(rest.size() - 2);
        parsed.text = CCString(rest);
        parsed.disabled = true;
    } else {
        parsed.text = title;
    }
    return parsed;
}

CCString KvxColorText(double red, double green, double blue)
{
    return CCString::FromRgbColor(_Component(red), _Component(green), _Component(blue));
}

// ---- KVXControl ---------------------------------------------------------------------

KVXControl::KVXControl(const CConfigXmlElement& field, EKvxFieldKind kind, const IKvxTextMetrics& metrics)
    : mMetrics(metrics)
    , mKind(kind)
{
    const CCString* id = field.Attribute("id");
    if (!id)
        throw CNamedException(
            "KVXControlCreationError", "Controls must have a UNIQUE id attribute.", field.PrettyText());
    mIdentifier = *id;
    mEnabledBinding = field.AttributeText("enabledBindingId");
    mNegateEnabledBinding = _BoolAttribute(field, "enabledBindingNegate");
    mVisibleBinding = field.AttributeText("visibleBindingId");
    if (const CCString* value = field.Attribute("visibleBindingValue"))
        mVisibleBindingValue = *value;
    mToolTip = field.AttributeText("tooltip");
    mIsHidden = _BoolAttribute(field, "hidden");
    mIncludeInHeightCalc = _BoolAttribute(field, "alwaysUseInDialogHeightCalc");
    mReadonly = _BoolAttribute(field, "readonly");
    if (const CConfigXmlElement* label = field.FirstChild("Label"))
        mLabelText = label->StringValue();
    if (const CConfigXmlElement* method = field.FirstChild("CallbackMethod"))
        mMethodName = method->StringValue();

    // Must come before the text is measured, because the font picked here decides the label size.
    // An unknown fontSize leaves the default font, and the other kinds do not read these
    // attributes.
    if (kind == EKvxFieldKind::kLabel) {
        if (const CCString* size = field.Attribute("fontSize")) {
            if (size->GetStdString() == "small")
                mLabelFont = EKvxFont::kSmall;
            else if (size->GetStdString() == "mini")
                mLabelFont = EKvxFont::kMini;
        }
        mFontColor = field.AttributeText("fontColor");
        mAlignText = field.AttributeText("alignText");
        mAlignWithControl = _IsTrueWord(field.Attribute("alignWithControl"));
    }
    const CKvxSize text = mMetrics.TextSize(mLabelText, mLabelFont);
    // The padding feeds all the frames below. A regular label of 4 characters measures 28 by 17,
    // so the label is 34 by 21; a text field then has its widget at x 39, a frame 239 wide and a
    // height of 20.
    mLabelSize = { text.width + 6, text.height + 4 };
    mLabelRightMargin = mLabelSize.width;
    mLabelFrame = { 0, 0, mLabelSize.width, mLabelSize.height };
    const int m = mLabelRightMargin;
    const int h = mLabelSize.height;

    switch (kind) {
    case EKvxFieldKind::kCheckBox:
    case EKvxFieldKind::kColorPicker: {
        if (const CConfigXmlElement* description = field.FirstChild("Description"))
            mDescription = description->StringValue();
        const int widgetWidth
            = mDescription.IsEmpty() ? 37 : mMetrics.TextSize(mDescription, EKvxFont::kRegular).width + 22;
        mWidgetFrame = { m + 3, 0, widgetWidth, h };
        mFrame = { 0, 0, m + 3 + widgetWidth, h };
        mDesiredHeight = h;
        mFieldType = kind == EKvxFieldKind::kCheckBox ? kKvxFieldBool : kKvxFieldText;
        // The default is normalised to "true" or "false", the same two words userSetChecked
        // writes, so comparing values by text works.
        if (kind == EKvxFieldKind::kCheckBox) {
            if (const CCString* value = field.Attribute("defaultValue"))
                mValueString = CCString(ConfigBoolValue(*value) ? "true" : "false");
        }
        setLabelElevationAdjustment(1);
        break;
    }
    case EKvxFieldKind::kTextField:
        mSecure = _IsTrueWord(field.Attribute("secure"));
        mValueString = field.AttributeText("defaultValue");
        mWidgetFrame = { m + 5, 0, 200, h - 1 };
        mFrame = { 0, 0, m + 205, h - 1 };
        mDesiredHeight = h - 1;
        mUsesFullWidth = true;
        mFieldType = kKvxFieldText;
        setLabelElevationAdjustment(2);
        break;
    case EKvxFieldKind::kMenu:
        _ReadList(field, "KVXPopUpButtonCreationError", true);
        mWidgetFrame = { m + 2, 0, 206, h + 3 };
        mFrame = { 0, 0, m + 206, h + 2 };
        mDesiredHeight = h + 2;
        mUsesFullWidth = true;
        mFieldType = kKvxFieldText;
        setLabelElevationAdjustment(2);
        break;
    case EKvxFieldKind::kList: {
        _ReadList(field, "KVXListCreationError", false);
        int width = 200;
        if (!mRequiresAutoGeneration)
            for (const KVXListItem& item : mItems)
                width = std::max(width, mMetrics.TextSize(item.name, EKvxFont::kRegular).width + 22);
        // The row count is held between 4 and 200, which also covers a missing or negative
        // attribute; at 19 per row the smallest list is 76 high.
        const int rows = static_cast<int>(field.AttributeText("rows").ToLong());
        mRows = rows < 4 ? 4 : std::min(rows, 200);
        mWidgetFrame = { m, 0, width, mRows * 19 };
        mFrame = { 0, 0, m + width + 5, mRows * 19 };
        mDesiredHeight = mRows * 19;
        mUsesFullWidth = true;
        mFieldType = kKvxFieldList;
        setLabelElevationAdjustment(2);
        // Needs mItems and mKind to be set already, since the value is matched against the items.
        // A list filled later has no items yet, so the text is kept as the value while no row is
        // selected.
        if (const CCString* value = field.Attribute("defaultValue"))
            setValueString(*value);
        break;
    }
    case EKvxFieldKind::kButton: {
        const auto titles = field.Children("Title");
        if (titles.empty())
            throw CNamedException("KVXControlCreationError",
                "Button field types must contain exactly one <Title> element.", field.PrettyText());
        if (!field.FirstChild("CallbackMethod"))
            throw CNamedException("KVXControlCreationError",
                "Button field types must contain exactly one <CallbackMethod> element.", field.PrettyText());
        mTitle = titles.front()->StringValue();
        mButtonTitleWidth = mMetrics.TextSize(mTitle, EKvxFont::kControl).width;
        mWidgetFrame = { m, 0, mButtonTitleWidth + 10, h };
        mFrame = { 0, 0, m + mButtonTitleWidth + 15, h };
        mDesiredHeight = h;
        mReadonly = true;
        break;
    }
    case EKvxFieldKind::kLabel:
        // A label has no separate widget, so its text is the whole field. The width of 80 is
        // provisional: setNewWidth wraps the text again once the area's width is known.
        mLabelRightMargin = 0;
        mLabelFrame = { 0, 0, 80, mMetrics.WrappedHeight(mLabelText, 80, mLabelFont) };
        mDesiredHeight = mLabelFrame.height;
        mFrame = { 0, 0, 80, h };
        mUsesSeparateLabel = mAlignWithControl;
        mUsesFullWidth = true;
        mReadonly = true;
        break;
    case EKvxFieldKind::kSeparator:
        mFrame = { 0, 0, 0, 4 };
        mDesiredHeight = 4;
        mUsesSeparateLabel = false;
        mUsesFullWidth = true;
        mReadonly = true;
        break;
    }
}

KVXControl::~KVXControl() = default;

// Fills mItems from the Option elements, or, when there are none, keeps the List attributes for
// content supplied later through setListContent. If both are present the options win and the
// attributes are not stored. For a menu it also settles the initial selection.
void KVXControl::_ReadList(const CConfigXmlElement& field, const char* errorName, bool menu)
{
    const auto lists = field.Children("List");
    if (menu ? lists.size() != 1 : lists.empty())
        throw CNamedException(errorName,
            menu ? "Menu field types must contain exactly one List element."
                 : "List field types must contain exactly one List element.");
    const CConfigXmlElement& list = *lists.front();
    const auto options = list.Children("Option");
    if (!options.empty()) {
        for (const CConfigXmlElement* option : options) {
            const CCString* value = option->Attribute("value");
            if (!value)
                throw CNamedException(errorName,
                    menu ? "Menu option elements must have a value attribute."
                         : "List option elements must have a value attribute.");
            mItems.push_back({ option->StringValue(), *value });
        }
    } else if (!list.attributes.empty()) {
        mRequiresAutoGeneration = true;
        mAutoDetails = list.attributes;
    } else {
        throw CNamedException(errorName,
            std::string(menu ? "Menu" : "List")
                + " field types must contain at least one Option element or must contain a class attribute, "
                  "a method attribute, and an optional filter attribute (dynamic list).");
    }
    if (!menu)
        return;
    const CCString* defaultValue = field.Attribute("defaultValue");
    if (defaultValue) {
        // Searches from the end, so among options sharing a value the last becomes the default,
        // whereas _SelectMenuByValue takes the first. The fields are set directly, without
        // notifications.
        for (auto it = mItems.rbegin(); it != mItems.rend(); ++it)
            if (it->val == *defaultValue) {
                mSelectedObject = *it;
                mValueString = it->val;
                break;
            }
    }
    // Reached with an empty default only when no option has an empty value. A default that is
    // missing, or not empty but unmatched, leaves the menu unselected, and setListContent may then
    // pick the first item.
    if (!mSelectedObject && defaultValue && defaultValue->IsEmpty()) {
        mSelectedObject = kKvxSelectFirstItem;
        mValueString = kKvxSelectFirstItem.val;
    }
}

bool KVXControl::dynamicReload() const
{
    // The presence of the key decides; its value is not read.
    for (const auto& [key, value] : mAutoDetails)
        if (key.GetStdString() == "dynamicReload")
            return true;
    return false;
}

bool KVXControl::takesFocus() const
{
    switch (mKind) {
    case EKvxFieldKind::kLabel:
    case EKvxFieldKind::kSeparator:
        return false;
    default:
        return true;
    }
}

void KVXControl::_AnnounceValue(const CCString& value)
{
    // Stopping on an equal value keeps observers quiet and ends the round trip when two linked
    // objects copy values to each other. The value is stored before notifying, so an observer
    // reads the new one.
    if (mValueString == value)
        return;
    mValueString = value;
    NotifyChanged("valueString");
}

void KVXControl::_CallChangeHandler()
{
    // A button calls the handler even with an empty method name; other kinds need a name to have
    // been configured.
    if (changeHandler && (mKind == EKvxFieldKind::kButton || !mMethodName.IsEmpty()))
        changeHandler(*this);
}

// Sets a value from code. A menu goes through its selection, so an unknown value clears both
// selection and value; a list selects what it can and keeps the text exactly as given; buttons,
// labels and separators ignore the call.
void KVXControl::setValueString(const CCString& value)
{
    switch (mKind) {
    case EKvxFieldKind::kMenu:
        _SelectMenuByValue(value);
        break;
    case EKvxFieldKind::kList:
        _SelectListByValue(value);
        _AnnounceValue(value);
        break;
    case EKvxFieldKind::kButton:
    case EKvxFieldKind::kLabel:
    case EKvxFieldKind::kSeparator:
        break;
    default:
        _AnnounceValue(value);
        break;
    }
}

void KVXControl::_SelectMenuByValue(const CCString& value)
{
    std::optional<KVXListItem> found;
    for (const KVXListItem& item : mItems)
        if (item.val == value) {
            found = item;
            break;
        }
    setSelectedObject(found);
}

// Selects every row whose value appears in the comma-separated text, ignoring blanks around the
// parts. With items a, b, c the text "b, x ,a" selects rows 0 and 1, and x is dropped. Observers
// of selectedObject run before setValueString updates the value.
void KVXControl::_SelectListByValue(const CCString& value)
{
    std::set<std::string> wanted;
    for (const std::string& part : _SplitCommas(value.GetStdString()))
        wanted.insert(_Trimmed(part));
    std::set<std::size_t> rows;
    for (std::size_t i = 0; i < mItems.size(); ++i)
        if (wanted.count(mItems[i].val.GetStdString()))
            rows.insert(i);
    const bool changed = rows != mSelectedRows;
    mSelectedRows = std::move(rows);
    // Judged by the joined text, not the row count: if the only selected row has an empty value,
    // nothing counts as selected.
    const bool something = !_JoinedSelection().IsEmpty();
    if (changed)
        NotifyChanged("selectedObject");
    if (something != mSomethingSelected) {
        mSomethingSelected = something;
        NotifyChanged("somethingSelected");
    }
}

// The set is ordered, so values come out in row order whatever order they were picked in: rows 2
// and 0 of a, b, c give "a, c".
CCString KVXControl::_JoinedSelection() const
{
    std::string joined;
    for (std::size_t row : mSelectedRows) {
        if (row >= mItems.size())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += mItems[row].val.GetStdString();
    }
    return CCString(std::move(joined));
}

void KVXControl::setEnabled(bool enabled)
{
    if (mEnabled == enabled)
        return;
    mEnabled = enabled;
    NotifyChanged("enabled");
}

void KVXControl::setVisible(bool visible)
{
    if (mVisible == visible)
        return;
    mVisible = visible;
    // The layout is redone before observers hear of the change, so they see final positions. area
    // is null until the control is added to a view and again after that view is destroyed.
    if (area)
        area->adjustLayout();
    NotifyChanged("visible");
}

void KVXControl::setErrorString(const CCString& error)
{
    if (mErrorString == error)
        return;
    mErrorString = error;
    NotifyChanged("errorString");
}

KVXControl::ELabelTone KVXControl::labelTone() const
{
    // Labels ignore both states. For the other kinds disabled takes precedence, so an error on a
    // disabled control does not show in the tone until it is enabled again.
    if (mKind == EKvxFieldKind::kLabel)
        return ELabelTone::kNormal;
    if (!mEnabled)
        return ELabelTone::kDisabled;
    return mErrorString.IsEmpty() ? ELabelTone::kNormal : ELabelTone::kError;
}

CCString KVXControl::labelToolTip() const
{
    return mErrorString;
}

// The handler runs even when the value was already the same; only the valueString notification is
// skipped then.
void KVXControl::userSetChecked(bool checked)
{
    if (mKind != EKvxFieldKind::kCheckBox || !widgetEnabled())
        return;
    _AnnounceValue(CCString(checked ? "true" : "false"));
    _CallChangeHandler();
}

void KVXControl::userPickColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (mKind != EKvxFieldKind::kColorPicker || !widgetEnabled())
        return;
    _AnnounceValue(CCString::FromRgbColor(red, green, blue));
    _CallChangeHandler();
}

void KVXControl::userEndEdit(const CCString& text)
{
    // Leaving the field with unchanged text counts as no edit, so neither observers nor the change
    // handler run.
    if (mKind != EKvxFieldKind::kTextField || mReadonly || text == mValueString)
        return;
    _AnnounceValue(text);
    _CallChangeHandler();
}

void KVXControl::userChooseItem(int index)
{
    // The negative check must precede the cast, which would turn -1 into a huge index. Choosing
    // the current item again notifies nobody but still calls the handler.
    if (mKind != EKvxFieldKind::kMenu || !widgetEnabled() || index < 0
        || static_cast<std::size_t>(index) >= mItems.size())
        return;
    const CKvxMenuTitle title = ParseKvxMenuTitle(mItems[static_cast<std::size_t>(index)].name);
    if (title.separator || title.disabled)
        return;
    setSelectedObject(mItems[static_cast<std::size_t>(index)]);
    _CallChangeHandler();
}

void KVXControl::userSelectRows(const std::set<std::size_t>& rows)
{
    if (mKind != EKvxFieldKind::kList)
        return;
    // Rows past the end are dropped before comparing, so with three items {1, 7} equals a current
    // selection of {1} and nothing is announced.
    std::set<std::size_t> valid;
    for (std::size_t row : rows)
        if (row < mItems.size())
            valid.insert(row);
    if (valid == mSelectedRows)
        return;
    mSelectedRows = std::move(valid);
    NotifyChanged("selectedObject");
    const CCString joined = _JoinedSelection();
    _AnnounceValue(joined);
    if (mSomethingSelected != !joined.IsEmpty()) {
        mSomethingSelected = !joined.IsEmpty();
        NotifyChanged("somethingSelected");
    }
}

void KVXControl::userPress()
{
    if (mKind == EKvxFieldKind::kButton && widgetEnabled())
        _CallChangeHandler();
}

void KVXControl::setListContent(const std::vector<KVXListItem>& items)
{
    if (mKind != EKvxFieldKind::kMenu && mKind != EKvxFieldKind::kList)
        return;
    mItems = items;
    NotifyChanged("items");
    if (mKind == EKvxFieldKind::kMenu) {
        // Only a menu without any selection takes the first item. An existing selection stays even
        // if the new items lack it, and selectedIndex then returns -1.
        if (!mSelectedObject && !mItems.empty())
            setSelectedObject(mItems.front());
    } else {
        mSelectedRows.clear();
        NotifyChanged("selectedObject");
    }
}

void KVXControl::setSelectedObject(const std::optional<KVXListItem>& item)
{
    if (mSelectedObject == item)
        return;
    mSelectedObject = item;
    NotifyChanged("selectedObject");
    // No selection gives an empty value. Moving between different items that share a value
    // notifies selectedObject but not valueString.
    _AnnounceValue(item ? item->val : CCString());
}

int KVXControl::selectedIndex() const
{
    if (!mSelectedObject)
        return -1;
    for (std::size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i] == *mSelectedObject)
            return static_cast<int>(i);
    return -1;
}

// ---- geometry -------------------------------------------------------------------------

void KVXControl::setLabelRightMargin(int margin, int e)
{
    if (mKind == EKvxFieldKind::kSeparator)
        return;
    if (mKind == EKvxFieldKind::kLabel) {
        if (!mAlignWithControl) {
            mLabelRightMargin = margin;
            mLabelFrame.x = margin - mLabelFrame.width;
            return;
        }
        mLabelRightMargin = margin;
        // An aligned label sits in the widget column rather than the label column, so its text
        // starts 5 past the margin. setNewWidth later derives the text width from this x.
        mLabelFrame.x = margin + 5;
        mDesiredHeight = mMetrics.WrappedHeight(mLabelText, mLabelFrame.width, mLabelFont);
        mLabelFrame.height = mDesiredHeight;
        return;
    }
    mLabelRightMargin = margin;
    mLabelFrame.x = margin - mLabelFrame.width;
    switch (mKind) {
    case EKvxFieldKind::kCheckBox:
    case EKvxFieldKind::kColorPicker:
        mWidgetFrame.x = margin + 3;
        mFrame.width = margin + 3 + mWidgetFrame.width;
        break;
    case EKvxFieldKind::kTextField:
    case EKvxFieldKind::kList: {
        // Fills the room up to e, or falls back to 200. With margin 100 and e 480 the width is 370
        // and the frame 475; with e 300 it stays 200 and the frame becomes 305. The menu formula
        // below ends its frame at the same 475.
        const int width = margin + 205 < e ? e - margin - 10 : 200;
        mWidgetFrame.x = mKind == EKvxFieldKind::kList ? margin : margin + 5;
        mWidgetFrame.width = width;
        mFrame.width = margin + width + 5;
        break;
    }
    case EKvxFieldKind::kMenu: {
        const int width = margin + 208 < e ? e - margin - 7 : 206;
        mWidgetFrame.x = margin + 2;
        mWidgetFrame.width = width;
        mFrame.width = margin + width + 2;
        break;
    }
    case EKvxFieldKind::kButton:
        mWidgetFrame.x = margin + 5;
        mFrame.width = margin + 5 + mWidgetFrame.width;
        break;
    default:
        break;
    }
}

void KVXControl::setLabelElevationAdjustment(int adjustment)
{
    // Adds to y instead of replacing it, so each further call shifts the label again.
    mLabelFrame.y += adjustment;
    mLabelElevation = adjustment;
}

void KVXControl::setNewWidth(int width, int)
{
    switch (mKind) {
    case EKvxFieldKind::kTextField:
    case EKvxFieldKind::kMenu: {
        if (mFrame.width == width)
            return;
        // The widget changes by as much as the frame does, which keeps its distance from the
        // frame's edge. A frame of 475 given width 470 becomes 465, and a widget of 370 becomes
        // 360. Repeating the call gives a delta of 0.
        const int delta = (width - 5) - mFrame.width;
        mFrame.width = width - 5;
        mWidgetFrame.width = std::max(0, mWidgetFrame.width + delta);
        break;
    }
    case EKvxFieldKind::kList:
        mFrame.width = width - 5;
        mWidgetFrame.width = std::max(0, width - mLabelRightMargin - 5);
        break;
    case EKvxFieldKind::kLabel:
        // Uses the label's x, so the margin must be set first: at x 105, width 470 leaves 365 for
        // aligned text. The minimum of 1 keeps the wrap width positive. The new height takes
        // effect in the stack at the next adjustLayout.
        mLabelFrame.width = std::max(1, width - (mAlignWithControl ? mLabelFrame.x : 0));
        mDesiredHeight = mMetrics.WrappedHeight(mLabelText, mLabelFrame.width, mLabelFont);
        mLabelFrame.height = mDesiredHeight;
        mFrame.height = mDesiredHeight;
        mFrame.width = width;
        break;
    case EKvxFieldKind::kSeparator:
        mFrame.width = width;
        break;
    default:
        break;
    }
}

void KVXControl::setFrameOrigin(int x, int y)
{
    mFrame.x = x;
    mFrame.y = y;
}

void KVXControl::setFrameHeight(int height)
{
    mFrame.height = height;
}

// ---- KVXView --------------------------------------------------------------------------

KVXView::KVXView(int width, int visibleWidth)
    : mWidth(width)
    , mVisibleWidth(visibleWidth)
{
}

KVXView::~KVXView()
{
    // Controls are shared and may outlive the view; a pointer left behind would make a later
    // setVisible call into a destroyed object.
    for (const auto& control : mSubviews)
        control->area = nullptr;
}

// Adds a control below the others and refits the whole area. Margins come first, then widths, then
// the vertical layout, because each step uses the result of the one before. Null controls and
// those hidden by their configuration are not added, so they take no space and no focus.
void KVXView::addSubview(const std::shared_ptr<KVXControl>& control)
{
    if (!control || control->isHidden())
        return;
    control->setFrameOrigin(5, control->frame().y);
    if (control->usesSeparateLabel()) {
        // A wider label moves the column for everyone. With the column at 34, a control needing 80
        // shifts all separate labels to 80, and a later one needing 50 is simply set to 80. The
        // control is pushed briefly so that the shared pass includes it, then removed until its
        // width is settled.
        if (control->labelRightMargin() > mLabelRightMargin) {
            mLabelRightMargin = control->labelRightMargin();
            mSubviews.push_back(control);
            mWidth = adjustLabelRightMargins();
            mSubviews.pop_back();
        } else {
            control->setLabelRightMargin(mLabelRightMargin, _E());
        }
    }
    if (control->frame().width + 5 > mWidth)
        mWidth = control->frame().width + 5;
    control->area = this;
    mSubviews.push_back(control);
    adjustWidths(mWidth - 10);
    adjustLayout();
    // The key loop holds plain pointers; mSubviews shares ownership and keeps them valid.
    if (control->takesFocus())
        mKeyLoop.push_back(control.get());
}

int KVXView::adjustLabelRightMargins()
{
    int widest = mWidth;
    for (const auto& control : mSubviews) {
        if (!control->usesSeparateLabel())
            continue;
        control->setLabelRightMargin(mLabelRightMargin, _E());
        widest = std::max(widest, control->frame().width);
    }
    return widest;
}

void KVXView::adjustWidths(int width)
{
    for (const auto& control : mSubviews)
        if (control->usesFullWidth())
            control->setNewWidth(width, _E());
}

// Stacks visible controls with a gap of 5 above each and 5 at the bottom: heights 20 and 23 give y
// 5 and 30 and a total of 58. Observers are notified on every call, even if nothing moved.
void KVXView::adjustLayout()
{
    int cursor = 0;
    int total = 0;
    for (const auto& control : mSubviews) {
        const int desired = control->desiredHeight();
        if (control->visible()) {
            cursor += 5;
            control->setFrameOrigin(control->frame().x, cursor);
            control->setFrameHeight(desired);
            cursor += desired;
            total += desired + 5;
        } else {
            control->setFrameHeight(0);
            // An invisible control flagged for the height calculation adds to the total but not to
            // the cursor, so later controls move up while the area keeps its height.
            if (control->includeInHeightCalc())
                total += desired + 5;
        }
    }
    mHeight = total + 5;
    NotifyChanged("layout");
}

// ---- KVXVisibleBindingProxy -------------------------------------------------------------

KVXVisibleBindingProxy::KVXVisibleBindingProxy(const std::optional<CCString>& visibleValueString)
    : mVisibleValueString(visibleValueString)
{
}

void KVXVisibleBindingProxy::setParentVisible(bool visible)
{
    // Compares the combined visibility before and after, so observers hear nothing when the other
    // condition already decides the result.
    const bool before = this->visible();
    mParentVisible = visible;
    if (before != this->visible())
        NotifyChanged("visible");
}

// Decides whether the value of the field depended on makes this one visible. Spaces are removed
// from each comma-separated part, which is then looked for inside mVisibleValueString: "a, c"
// matches "b,c" through its second part. One match is enough.
void KVXVisibleBindingProxy::setValueString(const CCString& value)
{
    const bool before = visible();
    mValueString = value;
    bool matches = false;
    for (std::string part : _SplitCommas(value.GetStdString())) {
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        // Without a required value any value matches, even an empty one, since the split gives at
        // least one part.
        if (!mVisibleValueString) {
            matches = true;
            break;
        }
        // The empty check matters because find locates an empty string in any text, so an empty
        // value would otherwise match every requirement.
        if (!part.empty() && mVisibleValueString->GetStdString().find(part) != std::string::npos) {
            matches = true;
            break;
        }
    }
    mVisibleBasedOnDependent = matches;
    if (before != visible())
        NotifyChanged("visible");
}
