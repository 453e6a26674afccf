#pragma once

// The field controls of a plugin configuration dialog, without widgets: each
// holds its field's value as text, its state (enabled, visible, error) and its
// geometry; the field area stacks them and does the layout arithmetic (label
// column, full widths, rows hidden by a visible link). The widgets in
// ui/plugins only follow these models. Main thread only.
//
// Observable keys of a control: "valueString", "enabled", "visible",
// "errorString", "items", "selectedObject", "somethingSelected"; of the field
// area: "layout" (any frame or the area's size changed).

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "plugins/ConfigUiXml.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct CKvxRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CKvxRect& a, const CKvxRect& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

struct CKvxSize
{
    int width = 0;
    int height = 0;
};

enum class EKvxFont { kRegular, kSmall, kMini, kControl };

// How the dialog measures text; the widgets give the real font metrics.
class IKvxTextMetrics
{
public:
    virtual ~IKvxTextMetrics();
    // One line of text, in whole points.
    virtual CKvxSize TextSize(const CCString& text, EKvxFont font) const = 0;
    // The height of the text wrapped at the width.
    virtual int WrappedHeight(const CCString& text, int width, EKvxFont font) const = 0;
};

// Fixed metrics: 7 points a character, lines 17 points high (small 14, mini
// 11). For tests and for building without a display.
class CKvxFixedMetrics : public IKvxTextMetrics
{
public:
    CKvxSize TextSize(const CCString& text, EKvxFont font) const override;
    int WrappedHeight(const CCString& text, int width, EKvxFont font) const override;
};

enum class EKvxFieldKind { kCheckBox, kColorPicker, kTextField, kMenu, kList, kButton, kLabel, kSeparator };

// Value types of field representations.
enum EKvxFieldValueType : int { kKvxFieldNone = -1, kKvxFieldBool = 0, kKvxFieldText = 1, kKvxFieldList = 4 };

// One item of a menu or list: the name shown and the value stored.
struct KVXListItem
{
    CCString name;
    CCString val;
    friend bool operator==(const KVXListItem& a, const KVXListItem& b)
    {
        return a.name == b.name && a.val == b.val;
    }
};

extern const KVXListItem kKvxSelectFirstItem; // "%%selectFirstItemName%%"

// A menu title's special forms.
struct CKvxMenuTitle
{
    CCString text;
    bool separator = false;
    bool disabled = false;
};
CKvxMenuTitle ParseKvxMenuTitle(const CCString& title);

// "RR GG BB" from components in 0..1 (out of range clamped, halves away from zero).
CCString KvxColorText(double red, double green, double blue);

class KVXView;

class KVXControl : public CObservable
{
public:
    // Builds the control from its Field element; raises the creation errors.
    KVXControl(const CConfigXmlElement& field, EKvxFieldKind kind, const IKvxTextMetrics& metrics);
    ~KVXControl() override;

    EKvxFieldKind kind() const { return mKind; }
    const CCString& identifier() const { return mIdentifier; }
    int fieldType() const { return mFieldType; }

    // ---- value and state -----------------------------------------------------------
    const CCString& valueString() const { return mValueString; }
    // From outside (the plugin's values): each type reads the text its way.
    void setValueString(const CCString& value);
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    bool visible() const { return mVisible; }
    void setVisible(bool visible);
    const CCString& errorString() const { return mErrorString; }
    void setErrorString(const CCString& error);
    // The widget takes input: enabled and shown.
    bool widgetEnabled() const { return mEnabled && mVisible; }

    enum class ELabelTone { kNormal, kDisabled, kError };
    ELabelTone labelTone() const;
    // The label's tool tip: the error text, or empty.
    CCString labelToolTip() const;

    // ---- user changes (the widgets call these) -------------------------------------
    void userSetChecked(bool checked);
    void userPickColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // The end of an edit; tells the change handler only when the text changed.
    void userEndEdit(const CCString& text);
    void userChooseItem(int index);
    void userSelectRows(const std::set<std::size_t>& rows);
    void userPress();

    // ---- items of menus and lists ---------------------------------------------------
    const std::vector<KVXListItem>& items() const { return mItems; }
    void setListContent(const std::vector<KVXListItem>& items);
    const std::optional<KVXListItem>& selectedObject() const { return mSelectedObject; }
    void setSelectedObject(const std::optional<KVXListItem>& item);
    // Menu: the index of the selected item among the items, -1 when none.
    int selectedIndex() const;
    const std::set<std::size_t>& selectedRows() const { return mSelectedRows; }
    bool somethingSelected() const { return mSomethingSelected; }
    bool requiresAutoGeneration() const { return mRequiresAutoGeneration; }
    // Every attribute of the dynamic List element.
    const std::vector<std::pair<CCString, CCString>>& autoGenerationDetails() const { return mAutoDetails; }
    bool dynamicReload() const;
    bool checked() const { return ConfigBoolValue(mValueString); }
    // Packed colour, red in the low byte (white for the empty text).
    std::uint32_t color() const { return mValueString.ToRgbColor(); }

    // ---- attributes ----------------------------------------------------------------
    const CCString& labelText() const { return mLabelText; }
    const CCString& description() const { return mDescription; }
    const CCString& title() const { return mTitle; }
    const CCString& toolTipString() const { return mToolTip; }
    const CCString& methodName() const { return mMethodName; }
    const CCString& enabledBinding() const { return mEnabledBinding; }
    bool negateEnabledBinding() const { return mNegateEnabledBinding; }
    const CCString& visibleBinding() const { return mVisibleBinding; }
    const std::optional<CCString>& visibleBindingValue() const { return mVisibleBindingValue; }
    bool isHidden() const { return mIsHidden; }
    bool includeInHeightCalc() const { return mIncludeInHeightCalc; }
    bool readonly() const { return mReadonly; }
    bool secure() const { return mSecure; }
    int rows() const { return mRows; }
    EKvxFont labelFont() const { return mLabelFont; }
    const CCString& labelColorName() const { return mFontColor; }
    const CCString& alignText() const { return mAlignText; }
    bool alignWithControl() const { return mAlignWithControl; }
    bool takesFocus() const;
    bool usesSeparateLabel() const { return mUsesSeparateLabel; }
    bool usesFullWidth() const { return mUsesFullWidth; }

    // ---- geometry (field-area coordinates for frame, control coordinates else) -----
    const CKvxRect& frame() const { return mFrame; }
    const CKvxRect& labelFrame() const { return mLabelFrame; }
    const CKvxRect& widgetFrame() const { return mWidgetFrame; }
    CKvxSize labelSize() const { return mLabelSize; }
    int labelRightMargin() const { return mLabelRightMargin; }
    int desiredHeight() const { return mDesiredHeight; }
    // e: the enclosing view's visible width minus 5.
    void setLabelRightMargin(int margin, int e);
    void setLabelElevationAdjustment(int adjustment);
    void setNewWidth(int width, int e);
    void setFrameOrigin(int x, int y);
    void setFrameHeight(int height);

    // Whom to tell when the user changes the value (the dialog).
    std::function<void(KVXControl&)> changeHandler;
    // The field area that lays the control out; set by the area.
    KVXView* area = nullptr;

private:
    void _ReadList(const CConfigXmlElement& field, const char* errorName, bool menu);
    void _SelectMenuByValue(const CCString& value);
    void _SelectListByValue(const CCString& value);
    void _AnnounceValue(const CCString& value);
    void _CallChangeHandler();
    CCString _JoinedSelection() const;

    const IKvxTextMetrics& mMetrics;
    EKvxFieldKind mKind;
    CCString mIdentifier;
    int mFieldType = kKvxFieldNone;
    CCString mValueString;
    bool mEnabled = true;
    bool mVisible = true;
    CCString mErrorString;

    CCString mLabelText;
    CCString mDescription;
    CCString mTitle;
    CCString mToolTip;
    CCString mMethodName;
    CCString mEnabledBinding;
    bool mNegateEnabledBinding = false;
    CCString mVisibleBinding;
    std::optional<CCString> mVisibleBindingValue;
    bool mIsHidden = false;
    bool mIncludeInHeightCalc = false;
    bool mReadonly = false;
    bool mSecure = false;
    int mRows = 4;
    EKvxFont mLabelFont = EKvxFont::kRegular;
    CCString mFontColor;
    CCString mAlignText;
    bool mAlignWithControl = false;
    bool mUsesSeparateLabel = true;
    bool mUsesFullWidth = false;

    std::vector<KVXListItem> mItems;
    std::optional<KVXListItem> mSelectedObject;
    std::set<std::size_t> mSelectedRows;
    bool mSomethingSelected = false;
    bool mRequiresAutoGeneration = false;
    std::vector<std::pair<CCString, CCString>> mAutoDetails;

    CKvxRect mFrame;
    CKvxRect mLabelFrame;
    CKvxRect mWidgetFrame;
    CKvxSize mLabelSize;
    int mLabelRightMargin = 0;
    int mLabelElevation = 0;
    int mDesiredHeight = 0;
    int mButtonTitleWidth = 0;
};

// The field area: stacks the controls top-down, keeps one label column, gives
// full-width controls the width, and collapses controls hidden by a visible
// link. Key "layout" when anything moved.
class KVXView : public CObservable
{
public:
    // width: the area's starting width; visibleWidth: the enclosing scroll
    // view's visible width.
    KVXView(int width, int visibleWidth);
    ~KVXView() override;

    void addSubview(const std::shared_ptr<KVXControl>& control);
    int adjustLabelRightMargins();
    void adjustWidths(int width);
    void adjustLayout();

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int labelRightMargin() const { return mLabelRightMargin; }
    const std::vector<std::shared_ptr<KVXControl>>& subviews() const { return mSubviews; }
    // The controls that take keyboard focus, in loop order.
    const std::vector<KVXControl*>& keyLoop() const { return mKeyLoop; }

private:
    int _E() const { return mVisibleWidth - 5; }

    int mWidth;
    int mHeight = 0;
    int mVisibleWidth;
    int mLabelRightMargin = 0;
    std::vector<std::shared_ptr<KVXControl>> mSubviews;
    std::vector<KVXControl*> mKeyLoop;
};

// One visible link: shows its field while the source is shown and one of the
// source's values occurs in the wanted values. Key "visible".
class KVXVisibleBindingProxy : public CObservable
{
public:
    explicit KVXVisibleBindingProxy(const std::optional<CCString>& visibleValueString);

    bool visible() const { return mParentVisible && mVisibleBasedOnDependent; }
    bool parentVisible() const { return mParentVisible; }
    void setParentVisible(bool visible);
    const CCString& valueString() const { return mValueString; }
    void setValueString(const CCString& value);
    bool visibleBasedOnDependent() const { return mVisibleBasedOnDependent; }

private:
    std::optional<CCString> mVisibleValueString;
    CCString mValueString;
    bool mParentVisible = true;
    bool mVisibleBasedOnDependent = true;
};
