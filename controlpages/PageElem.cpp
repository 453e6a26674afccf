/*
 * Loads, edits, measures and writes one control of a page. XML events gather in a parse
 * dictionary, which the end tag hands to SED to fill the fields; WriteElemDict turns the fields
 * back into a dictionary and leaves out many that hold their defaults. Setters only mark sizes
 * stale, and the two _Calc methods measure again when a size is next read or written in full, so
 * position and size change even through const calls. Code that reads mPosition, mSize or the
 * caption size directly must call the matching _Calc method first.
 */
#include "controlpages/PageElem.h"

#include "controlpages/PageMetrics.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionWrapper.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"

#include <algorithm>

namespace {

// These names are the stored format. ServerActionType and CaptionAlignment are read but not
// written, while ObjVers is written but not read.
const CCString kTagPageElem("PageElem");
const CCString kKeyProperties("Properties");
const CCString kKeyObjVers("ObjVers");
const CCString kKeyControlType("ControlType");
const CCString kKeyServerIndex("ServerIndex");
const CCString kKeyDevice("Device");
const CCString kKeyVariable("Variable");
const CCString kKeyValueRaw("ValueRaw");
const CCString kKeyValueLong("ValueLong");
const CCString kKeyServerActionClass("ServerActionClass");
const CCString kKeyServerActionType("ServerActionType");
const CCString kKeyImageFileNameNeedsResolver("ImageFileNameNeedsResolver");
const CCString kKeyPosition("Position");
const CCString kKeySize("Size");
const CCString kKeyRotation("Rotation");
const CCString kKeyAlpha("Alpha");
const CCString kKeyShowStateImage("ShowStateImage");
const CCString kKeyShowStateText("ShowStateText");
const CCString kKeyImageFileName("ImageFileName");
const CCString kKeyImageFileURL("ImageFileURL");
const CCString kKeyImageRefreshDuration("ImageRefreshDuration");
const CCString kKeyStateTextAlignment("StateTextAlignment");
const CCString kKeyStateTextFontType("StateTextFontType");
const CCString kKeyStateTextFontColor("StateTextFontColor");
const CCString kKeyStateTextPointSize("StateTextPointSize");
const CCString kKeyTargetElemID("TargetElemID");
const CCString kKeyTargetElemSubKey("TargetElemSubKey");
const CCString kKeyCaptionName("CaptionName");
const CCString kKeyCaptionPlacement("CaptionPlacement");
const CCString kKeyCaptionAlignment("CaptionAlignment");
const CCString kKeyCaptionFontType("CaptionFontType");
const CCString kKeyCaptionFontColor("CaptionFontColor");
const CCString kKeyCaptionPointSize("CaptionPointSize");
const CCString kKeyCaptionCurWidth("CaptionCurWidth");
const CCString kKeyCaptionCurHeight("CaptionCurHeight");
const CCString kKeyCaptionWraps("CaptionWraps");
const CCString kKeyClientActionType("ClientActionType");
const CCString kKeyLinkTarget("LinkTarget");
const CCString kKeyLinkTargetID("LinkTargetID");
const CCString kKeyLinkOpensInNewWindow("LinkOpensInNewWindow");
const CCString kForceBasic("forcebasic:");
const CCString kCalcElemSizeAndPos("_CalcElemSizeAndPos");
const CCString kCalcCaptionSize("_CalcCaptionSize");

// WriteElemDict leaves out a colour equal to its default and SED leaves the field alone when the
// key is absent, so both constants must match the member initialisers in the header. If they
// differed, a colour could change on a write and reload.
constexpr CCColor kDefaultStateTextColor { 0, 128, 0 };
constexpr CCColor kDefaultCaptionColor { 0, 0, 0 };
// Distance between the element's edge and a caption placed above, below, left or right of it; a
// caption centred on the element does not use it.
constexpr std::int64_t kCaptionGap = 3;

// The server action lives only inside its element.
void MakeAnonymous(CActionGroup& group)
{
    group._SetKeyModes(false, false, false);
}

void SetColor(CXmlDict& dict, const CCString& key, const CCColor& color)
{
    dict[key].SetRgbColor(color.red, color.green, color.blue);
}

CCColor ReadColor(const CXmlContainer& value)
{
    return CCColor::FromPacked(value.GetRgbColor());
}

CCPoint ReadPair(const CXmlContainer& value)
{
    CCPoint point;
    value.GetLongPair(point.x, point.y);
    return point;
}

std::uint16_t ToUShort(std::int32_t value)
{
    // Keeps the low 16 bits, so 65537 would be written as 1 and -1 as 65535.
    return static_cast<std::uint16_t>(value);
}

} // namespace

// ---- free functions ------------------------------------------------------------------------

const CCString& GetPageFontName(std::int32_t fontType)
{
    struct SFont
    {
        std::int32_t type;
        const char* name;
    };
    // The type numbers have gaps, so a type is searched for and is not an index. A new row needs
    // no other change, because the count and the names are derived from this table.
    static const SFont kFonts[] = {
        { 0, "Arial" },
        { 1, "Arial Black" },
        { 2, "Verdana" },
        { 3, "Impact" },
        { 20, "Lato-Light" },
        { 21, "Lato-LightItalic" },
        { 22, "Lato-Medium" },
        { 23, "Lato-MediumItalic" },
        { 24, "Lato-Heavy" },
        { 25, "Lato-HeavyItalic" },
        { 100, "Georgia" },
        { 101, "Times New Roman" },
        { 200, "Courier New" },
        { 201, "Monaco" },
        { 300, "Comic Sans MS" },
    };
    constexpr std::size_t kCount = sizeof kFonts / sizeof kFonts[0];
    // Built on first use and kept to the end, so late users still find them.
    static const CCString* const names = [] {
        // The array is never deleted: callers get references into it, and those must stay valid
        // while other static objects are being destroyed.
        auto* built = new CCString[kCount];
        for (std::size_t i = 0; i < kCount; ++i)
            built[i] = CCString(kFonts[i].name);
        return built;
    }();
    // Returned by reference, so an unknown type needs a lasting empty text too.
    static const CCString& none = *new CCString();
    // Both arrays share the index: type 100 is found in row 10, and names[10] is "Georgia".
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kFonts[i].type == fontType)
            return names[i];
    }
    return none;
}

const CCString& GetControlImageSubfolder(std::int32_t controlType)
{
    // Allocated once and never freed, like the font names, so the returned references hold until
    // the process ends.
    static const CCString& devices = *new CCString("devices");
    static const CCString& variables = *new CCString("variables");
    static const CCString& statics = *new CCString("static");
    switch (controlType) {
    case kPageControl_Device:
        return devices;
    case kPageControl_Variable:
        return variables;
    default:
        return statics;
    }
}

const CCString& GetPageElemDefaultText(std::int32_t controlType)
{
    // These texts stand in for the live value when _NaturalSize measures a text element, so
    // changing one changes the width such elements take.
    static const CCString& state = *new CCString("<< state >>");
    static const CCString& value = *new CCString("<< value >>");
    static const CCString& status = *new CCString("<< server update status >>");
    static const CCString& none = *new CCString();
    switch (controlType) {
    case kPageControl_Device:
        return state;
    case kPageControl_Variable:
        return value;
    case kPageControl_ServerStatus:
        return status;
    default:
        return none;
    }
}

// ---- construction and copies ---------------------------------------------------------------

CPageElem::CPageElem()
    : mParseDict(kTagPageElem)
    , mProperties(kKeyProperties)
{
    // SetServerActionStep and SED do the same to each group they build, so the embedded group has
    // the same key modes whichever way it was filled.
    MakeAnonymous(mServerAction);
}

CPageElem::CPageElem(const CPageElem& other) = default;

CPageElem& CPageElem::operator=(const CPageElem& other)
{
    if (&other == this)
        return *this;
    // The server action goes first: its assignment is the one that can be
    // refused (its steps are being walked), and then nothing else has changed.
    mServerAction = other.mServerAction;
    // A new field must be added to this list by hand, whereas the defaulted copy constructor picks
    // it up by itself. mParseDict is not in the list, so XML that is still being collected stays
    // with its own element.
    mControlType = other.mControlType;
    mServerIndex = other.mServerIndex;
    mDeviceSnapshot = other.mDeviceSnapshot;
    mVariableSnapshot = other.mVariableSnapshot;
    mValueRaw = other.mValueRaw;
    mValueLong = other.mValueLong;
    mServerActionClass = other.mServerActionClass;
    mHasServerAction = other.mHasServerAction;
    mImageFileNameNeedsResolver = other.mImageFileNameNeedsResolver;
    mPosition = other.mPosition;
    mSize = other.mSize;
    mRotation = other.mRotation;
    mAlpha = other.mAlpha;
    mShowStateImage = other.mShowStateImage;
    mShowStateText = other.mShowStateText;
    mImageFileName = other.mImageFileName;
    mImageFileURL = other.mImageFileURL;
    mImageRefreshDuration = other.mImageRefreshDuration;
    mStateTextAlignment = other.mStateTextAlignment;
    mStateTextFontType = other.mStateTextFontType;
    mStateTextFontColor = other.mStateTextFontColor;
    mStateTextPointSize = other.mStateTextPointSize;
    mTargetElemID = other.mTargetElemID;
    mTargetElemSubKey = other.mTargetElemSubKey;
    mCaptionName = other.mCaptionName;
    mCaptionPlacement = other.mCaptionPlacement;
    mCaptionFontType = other.mCaptionFontType;
    mCaptionFontColor = other.mCaptionFontColor;
    mCaptionPointSize = other.mCaptionPointSize;
    mCaptionWidth = other.mCaptionWidth;
    mCaptionHeight = other.mCaptionHeight;
    mCaptionWraps = other.mCaptionWraps;
    mProperties = other.mProperties;
    mClientActionType = other.mClientActionType;
    mLinkTarget = other.mLinkTarget;
    mLinkTargetID = other.mLinkTargetID;
    mLinkOpensInNewWindow = other.mLinkOpensInNewWindow;
    // The marks travel with the sizes they describe: a copy of a stale element is stale too and
    // measures for itself when it is next read.
    mWidthValid = other.mWidthValid;
    mHeightValid = other.mHeightValid;
    mCaptionSizeValid = other.mCaptionSizeValid;
    return *this;
}

CPageElem::~CPageElem() = default;

void CPageElem::Unshare()
{
    mProperties._DetachChildren(false);
    mServerAction.Unshare();
}

// ---- XML ---------------------------------------------------------------------------------------

CXmlDict CPageElem::WriteElemDict(int form, bool listForm) const
{
    CXmlDict dict(kTagPageElem);
    dict[kKeyControlType].SetUShort(ToUShort(mControlType));
    // Zero stands for no target and is left out; on loading, the absent key leaves the field at
    // its initial 0.
    if (mTargetElemID != 0)
        dict[kKeyTargetElemID].SetULong(mTargetElemID);
    if (!mTargetElemSubKey.IsEmpty())
        dict[kKeyTargetElemSubKey].SetString(mTargetElemSubKey);

    if (listForm) {
        if (!mCaptionName.IsEmpty())
            dict[kKeyCaptionName].SetString(mCaptionName);
    } else {
        // Has to come before the two pairs are stored, or a pending change of image, font or type
        // would be written with the old geometry.
        _CalcElemSizeAndPos();
        dict[kKeyPosition].SetLongPair(mPosition.x, mPosition.y);
        dict[kKeySize].SetLongPair(mSize.x, mSize.y);
        // From here on a value equal to its default is mostly left out. Each number compared with
        // must equal the field's initialiser in the header, because SED does not touch a field
        // whose key is absent.
        if (mRotation != 0)
            dict[kKeyRotation].SetShort(static_cast<std::int16_t>(mRotation));
        if (mAlpha != 100)
            dict[kKeyAlpha].SetShort(static_cast<std::int16_t>(mAlpha));
        dict[kKeyShowStateImage].SetBool(mShowStateImage);
        dict[kKeyShowStateText].SetBool(mShowStateText);
        if (!mImageFileName.IsEmpty())
            dict[kKeyImageFileName].SetString(mImageFileName);
        // The URL and the interval are written for this type even when empty or at their defaults.
        // For other types they are dropped, so they do not survive a write and reload.
        if (mControlType == kPageControl_RefreshingImage) {
            dict[kKeyImageFileURL].SetString(mImageFileURL);
            dict[kKeyImageRefreshDuration].SetULong(mImageRefreshDuration);
        }
        if (mStateTextAlignment != 2)
            dict[kKeyStateTextAlignment].SetUShort(ToUShort(mStateTextAlignment));
        if (mStateTextFontType != 0)
            dict[kKeyStateTextFontType].SetUShort(ToUShort(mStateTextFontType));
        if (mStateTextFontColor != kDefaultStateTextColor)
            SetColor(dict, kKeyStateTextFontColor, mStateTextFontColor);
        if (mStateTextPointSize != 12)
            dict[kKeyStateTextPointSize].SetUShort(ToUShort(mStateTextPointSize));
        if (!mCaptionName.IsEmpty()) {
            // The same order as for the element: measure first, then store. Without a caption
            // neither its size nor its wrap flag is written.
            _CalcCaptionSize();
            dict[kKeyCaptionName].SetString(mCaptionName);
            dict[kKeyCaptionCurWidth].SetUShort(ToUShort(mCaptionWidth));
            dict[kKeyCaptionCurHeight].SetUShort(ToUShort(mCaptionHeight));
            dict[kKeyCaptionWraps].SetBool(mCaptionWraps);
        }
        if (mCaptionPlacement != 2)
            dict[kKeyCaptionPlacement].SetUShort(ToUShort(mCaptionPlacement));
        if (mCaptionFontType != 0)
            dict[kKeyCaptionFontType].SetUShort(ToUShort(mCaptionFontType));
        if (mCaptionFontColor != kDefaultCaptionColor)
            SetColor(dict, kKeyCaptionFontColor, mCaptionFontColor);
        if (mCaptionPointSize != 12)
            dict[kKeyCaptionPointSize].SetUShort(ToUShort(mCaptionPointSize));
    }

    // Written in both forms and without a test for an empty group, so the loading side normally
    // finds the key.
    dict.Add(mServerAction.WriteElemDict(form, false));

    if (mClientActionType != kPageClientAction_None)
        dict[kKeyClientActionType].SetUShort(ToUShort(mClientActionType));
    // Only the fields that the current action uses are written. A page ID left over from an
    // earlier action is not stored once the action is to open a URL.
    switch (mClientActionType) {
    case kPageClientAction_GoToPage:
    case kPageClientAction_GoToPage2:
        dict[kKeyLinkTargetID].SetULong(mLinkTargetID);
        dict[kKeyLinkOpensInNewWindow].SetBool(mLinkOpensInNewWindow);
        break;
    case kPageClientAction_OpenURL:
        dict[kKeyLinkTarget].SetString(mLinkTarget);
        dict[kKeyLinkOpensInNewWindow].SetBool(mLinkOpensInNewWindow);
        break;
    default:
        break;
    }
    if (!mProperties.IsEmpty())
        dict.Add(mProperties);
    dict[kKeyObjVers].SetULong(kObjVersion);
    return dict;
}

void CPageElem::SED(const CXmlDict& dict)
{
    // A type given through SetControlType counts as loaded too, so SED must come before it on a
    // new element.
    if (mControlType != kPageControl_None || mDeviceSnapshot || mVariableSnapshot)
        ThrowError(kSingletonError, "CPE::SED() can only be called once");

    // The parts that can fail to load are built first, so that a refused
    // dictionary leaves the element as it was.
    std::shared_ptr<CDeviceWrapper> device;
    const CXmlContainer& deviceDict = dict.Get(kKeyDevice);
    if (deviceDict.IsDict()) {
        device = std::make_shared<CDeviceWrapper>(kDeviceClass_Device, kDeviceProtocol_Insteon);
        // If this throws, the wrapper is released with the local pointer and no field has been
        // touched.
        device->SED(deviceDict.GetDict());
    }
    std::shared_ptr<CVariableElem> variable;
    const CXmlContainer& variableDict = dict.Get(kKeyVariable);
    if (variableDict.IsDict()) {
        variable = std::make_shared<CVariableElem>(CCString(), CCString(), false);
        variable->SED(variableDict.GetDict());
    }
    // Presence and kind are tested apart: an absent key keeps the current action, while a key that
    // holds something other than a dictionary loads as an empty one.
    const bool hasActions = dict.HasKey(CActionGroup::kActionGroup());
    CActionGroup actions;
    if (hasActions) {
        MakeAnonymous(actions);
        const CXmlContainer& entry = dict.Get(CActionGroup::kActionGroup());
        actions._SED(entry.IsDict() ? entry.GetDict() : CXmlDict::GetEmptyDict());
        // Assigned ahead of the other fields because this assignment can be refused while the
        // steps are being walked; the type and the snapshots are then still the old ones.
        mServerAction = actions;
    }

    // Read with Get, not Find, because no earlier value needs keeping: the test at the top let
    // only type 0 through.
    mControlType = dict.Get(kKeyControlType).GetUShort();
    // Without the key the index stays at -1.
    if (const CXmlContainer* value = dict.Find(kKeyServerIndex))
        mServerIndex = value->GetUShort();
    mDeviceSnapshot = std::move(device);
    mVariableSnapshot = std::move(variable);
    if (const CXmlContainer* value = dict.Find(kKeyValueRaw))
        mValueRaw = value->GetValue();
    if (const CXmlContainer* value = dict.Find(kKeyValueLong))
        mValueLong = value->GetValue();
    // The class key decides alone when it is present: a class of 0 leaves the flag clear even if
    // ServerActionType is 5. The type is looked at only when there is no class key.
    if (dict.HasKey(kKeyServerActionClass)) {
        mServerActionClass = dict.Get(kKeyServerActionClass).GetUShort();
        if (mServerActionClass != 0)
            mHasServerAction = true;
    } else if (dict.HasKey(kKeyServerActionType) && dict.Get(kKeyServerActionType).GetLong() != 0) {
        mHasServerAction = true;
    }

    if (const CXmlContainer* value = dict.Find(kKeyImageFileNameNeedsResolver))
        mImageFileNameNeedsResolver = value->GetBool();
    // The layout fields are assigned directly and not through their setters, which would mark the
    // sizes stale and limit the point sizes. A stored point size of 200 therefore stays 200 until
    // a setter changes it.
    if (const CXmlContainer* value = dict.Find(kKeyPosition))
        mPosition = ReadPair(*value);
    if (const CXmlContainer* value = dict.Find(kKeySize))
        mSize = ReadPair(*value);
    if (const CXmlContainer* value = dict.Find(kKeyRotation))
        mRotation = value->GetShort();
    if (const CXmlContainer* value = dict.Find(kKeyAlpha))
        mAlpha = value->GetShort();
    if (const CXmlContainer* value = dict.Find(kKeyShowStateImage))
        mShowStateImage = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyShowStateText))
        mShowStateText = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyImageFileName))
        mImageFileName = value->GetValue();
    if (const CXmlContainer* value = dict.Find(kKeyImageFileURL))
        mImageFileURL = value->GetValue();
    if (const CXmlContainer* value = dict.Find(kKeyImageRefreshDuration))
        mImageRefreshDuration = value->GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyStateTextAlignment))
        mStateTextAlignment = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyStateTextFontType))
        mStateTextFontType = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyStateTextFontColor))
        mStateTextFontColor = ReadColor(*value);
    if (const CXmlContainer* value = dict.Find(kKeyStateTextPointSize))
        mStateTextPointSize = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyTargetElemID))
        mTargetElemID = value->GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyTargetElemSubKey))
        mTargetElemSubKey = value->GetValue();
    if (const CXmlContainer* value = dict.Find(kKeyCaptionName))
        mCaptionName = value->GetValue();

    // Older pages called the placement an alignment.
    if (const CXmlContainer* value = dict.Find(kKeyCaptionPlacement))
        mCaptionPlacement = value->GetUShort();
    else if (const CXmlContainer* older = dict.Find(kKeyCaptionAlignment))
        mCaptionPlacement = older->GetUShort();

    if (const CXmlContainer* value = dict.Find(kKeyCaptionFontType))
        mCaptionFontType = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyCaptionFontColor))
        mCaptionFontColor = ReadColor(*value);
    if (const CXmlContainer* value = dict.Find(kKeyCaptionPointSize))
        mCaptionPointSize = value->GetUShort();
    // Taken without the limits that _CalcCaptionSize applies. For a wrapping caption the width
    // read here is also the wrap width of the next measurement.
    if (const CXmlContainer* value = dict.Find(kKeyCaptionCurWidth))
        mCaptionWidth = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyCaptionCurHeight))
        mCaptionHeight = value->GetUShort();
    if (const CXmlContainer* value = dict.Find(kKeyCaptionWraps))
        mCaptionWraps = value->GetBool();

    if (const CXmlContainer* value = dict.Find(kKeyClientActionType))
        mClientActionType = value->GetUShort();
    // The link fields are read whatever the action type is, although the writer stores only those
    // that the type uses.
    if (const CXmlContainer* value = dict.Find(kKeyLinkTargetID))
        mLinkTargetID = value->GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyLinkTarget))
        mLinkTarget = value->GetValue();
    if (const CXmlContainer* value = dict.Find(kKeyLinkOpensInNewWindow))
        mLinkOpensInNewWindow = value->GetBool();

    // The sizes read are the current ones.
    mWidthValid = true;
    // Marked stale, a loaded element would be measured again at the first read and could lose a
    // width given by the user. The marks are set even when the keys were absent: an element read
    // from the list form counts as current at position 100, 100 with size 0 x 0.
    mHeightValid = true;
    mCaptionSizeValid = true;

    const CXmlContainer& properties = dict.Get(kKeyProperties);
    if (properties.IsDict()) {
        mProperties = properties.GetDict();
        // The writer adds this dictionary without giving a key, so it has to carry the right name
        // itself. When the key is absent, the empty one named in the constructor stays.
        mProperties.SetName(kKeyProperties);
    }
}

IXmlElem* CPageElem::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    // Nested content goes to the element returned here, so the device, variable and action
    // dictionaries build up inside mParseDict without help from this class.
    return mParseDict.StartChildElement(name, type, subtype, attributes);
}

void CPageElem::EndElement(const CCString& name)
{
    if (name != kTagPageElem)
        ThrowError(kLowLevelBadParameterError);
    // Emptied before loading, so a failed load leaves nothing for the next read.
    CXmlDict dict(mParseDict);
    mParseDict.Clear();
    SED(dict);
}

void CPageElem::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mParseDict.AppendElementText(childName, text, length);
}

void CPageElem::StreamToXml(CXmlWriter& writer) const
{
    // Goes through WriteElemDict, so streaming also brings stale sizes up to date and can move the
    // element.
    writer.Write(CXmlContainer(WriteElemDict(kElemDictForm_Stream, false)));
}

// ---- fields -----------------------------------------------------------------------------------

void CPageElem::SetControlType(std::int32_t type)
{
    // Setting the same type again must change nothing, or it would undo show flags the caller
    // chose and a width the user dragged.
    if (type == mControlType)
        return;
    mControlType = type;
    mWidthValid = false;
    mHeightValid = false;
    // The flags are assigned directly since both sizes are already marked stale. Types not named
    // here keep the flags they had.
    if (type == kPageControl_RefreshingImage || type == kPageControl_ServerIcon) {
        mShowStateImage = true;
        mShowStateText = false;
    } else if (type == kPageControl_ServerStatus) {
        mShowStateImage = false;
        mShowStateText = true;
    }
}

CCPoint CPageElem::GetPosition() const
{
    _CalcElemSizeAndPos();
    return mPosition;
}

void CPageElem::SetPosition(const CCPoint& position)
{
    // Say the element is at 100, 100 with size 0 x 0 and has just become a server icon. The
    // pending recalculation moves it to 91, 91 with size 18 x 18; done later, it would shift the
    // new position by the same 9.
    _CalcElemSizeAndPos();
    mPosition = position;
}

CCPoint CPageElem::GetSize() const
{
    _CalcElemSizeAndPos();
    return mSize;
}

void CPageElem::SetSize(const CCPoint& size)
{
    // With only the height stale, the width given here stays and the height is replaced. With both
    // stale, this size merely fixes the centre around which the natural size is placed.
    mSize = size;
}

void CPageElem::SetShowStateImage(bool show)
{
    if (show == mShowStateImage)
        return;
    // The natural size switches between image, text and nothing, so neither dimension can be kept.
    mShowStateImage = show;
    mWidthValid = false;
    mHeightValid = false;
}

void CPageElem::SetShowStateText(bool show)
{
    if (show == mShowStateText)
        return;
    mShowStateText = show;
    mWidthValid = false;
    mHeightValid = false;
}

void CPageElem::SetImageFileName(const CCString& name)
{
    if (name == mImageFileName)
        return;
    mImageFileName = name;
    // A new image also discards a dragged width, because the element takes the width of its
    // content again.
    mWidthValid = false;
    mHeightValid = false;
}

CCString CPageElem::GetImageFileURL(bool strip) const
{
    CCString url(mImageFileURL);
    // Until none is left: taking one out can join the text around it into another.
    if (strip) {
        // "forceforcebasic:basic:" becomes "forcebasic:" after the first round and empty after the
        // second. Each round that finds something shortens the text, so the loop ends.
        while (url.ReplaceAll(kForceBasic, CCString())) { }
    }
    return url;
}

void CPageElem::SetStateTextFontType(std::int32_t fontType)
{
    if (fontType == mStateTextFontType)
        return;
    mStateTextFontType = fontType;
    // Only the height goes stale, so a width the user dragged survives a change of font. No setter
    // marks the width stale without the height.
    mHeightValid = false;
}

std::int32_t CPageElem::_ClampPointSize(std::int32_t size)
{
    // 0 becomes 5 and 200 becomes 150.
    return std::clamp(size, kMinPointSize, kMaxPointSize);
}

void CPageElem::SetStateTextPointSize(std::int32_t size)
{
    // Limited before the comparison: asking for 200 when the size is already 150 is no change and
    // leaves the height current.
    size = _ClampPointSize(size);
    if (size == mStateTextPointSize)
        return;
    mStateTextPointSize = size;
    mHeightValid = false;
}

void CPageElem::SetCaptionName(const CCString& caption)
{
    if (caption == mCaptionName)
        return;
    mCaptionName = caption;
    mCaptionSizeValid = false;
}

void CPageElem::SetCaptionPlacement(std::int32_t placement)
{
    if (placement == mCaptionPlacement)
        return;
    mCaptionPlacement = placement;
    mCaptionSizeValid = false;
}

void CPageElem::SetCaptionFontType(std::int32_t fontType)
{
    if (fontType == mCaptionFontType)
        return;
    mCaptionFontType = fontType;
    mCaptionSizeValid = false;
}

void CPageElem::SetCaptionPointSize(std::int32_t size)
{
    size = _ClampPointSize(size);
    if (size == mCaptionPointSize)
        return;
    mCaptionPointSize = size;
    mCaptionSizeValid = false;
}

CCPoint CPageElem::GetCaptionTextSize() const
{
    // If measuring fails, the last known size is returned, as the failure is logged and not
    // thrown.
    _CalcCaptionSize();
    return CCPoint { mCaptionWidth, mCaptionHeight };
}

void CPageElem::SetServerActionStep(const CActionWrapper& step)
{
    CActionGroup group;
    // The group is completed before it replaces the current one, so a step that cannot be added
    // leaves the old action in place.
    MakeAnonymous(group);
    group.AddLast(step);
    // mHasServerAction is not updated here, as it tells only what the server sent.
    mServerAction = group;
}

// ---- geometry ---------------------------------------------------------------------------------

CCPoint CPageElem::GetDefaultSize() const
{
    switch (mControlType) {
    // Type 3 has no name in the enum but shares the fixed size of the refreshing image.
    case 3:
    case kPageControl_RefreshingImage:
        return CCPoint { 160, 120 };
    case kPageControl_ServerIcon:
        return CCPoint { 18, 18 };
    default:
        // Without a name there is nothing to ask for, and the metrics need not be available.
        if (mImageFileName.IsEmpty())
            return CCPoint { 0, 0 };
        // An exception from here passes through to direct callers, but _CalcElemSizeAndPos catches
        // it.
        return RequirePageMetrics().GetControlImageSize(
            GetControlImageSubfolder(mControlType), mImageFileName);
    }
}

CCPoint CPageElem::_NaturalSize() const
{
    // The image wins when both flags are set; the text is measured only while the image is hidden.
    if (mShowStateImage)
        return GetDefaultSize();
    if (!mShowStateText)
        return CCPoint { 0, 0 };
    const CCString& text = GetPageElemDefaultText(mControlType);
    // Types without a placeholder, such as 100, shrink to nothing when only their text is shown.
    if (text.IsEmpty())
        return CCPoint { 0, 0 };
    // The -1 asks for no wrapping, as in _CalcCaptionSize: the placeholder is measured as it
    // stands.
    const CCPoint textSize = RequirePageMetrics().CalcTextSize(
        text, GetPageFontName(mStateTextFontType), -1, mStateTextPointSize);
    // Room beside the text; the status text has a picture beside it.
    const std::int64_t margin = mControlType == kPageControl_ServerStatus ? 220 : 20;
    // Only the width gets the margin. A text of 80 x 14 gives 100 x 14 for a device state and 300
    // x 14 for the server status.
    return CCPoint { textSize.x + margin, textSize.y };
}

void CPageElem::_CalcElemSizeAndPos() const
{
    if (mWidthValid && mHeightValid)
        return;
    try {
        // The element grows and shrinks around its centre.
        const std::int64_t centreX = mPosition.x + mSize.x / 2;
        const std::int64_t centreY = mPosition.y + mSize.y / 2;
        // May throw, so it runs before any member is changed; the results below go into local
        // copies first for the same reason.
        const CCPoint natural = _NaturalSize();
        CCPoint position = mPosition;
        CCPoint size = mSize;
        // With a current width the left edge stays as well, and only the height and the y position
        // follow the content.
        if (mWidthValid) {
            // A width the user gave (by dragging) stays.
            size.y = natural.y;
        } else {
            // An element at 100, 100 sized 40 x 20 has its centre at 120, 110. A natural size of
            // 60 x 30 moves it to 90, 95, while with a current width it would become 40 x 30 at
            // 100, 95.
            size = natural;
            position.x = centreX - natural.x / 2;
        }
        position.y = centreY - natural.y / 2;
        mPosition = position;
        mSize = size;
        mWidthValid = true;
        mHeightValid = true;
    } catch (...) {
        // The marks stay stale, so the next reader tries again, and a lasting failure is logged at
        // each read.
        LogCurrentException(kCalcElemSizeAndPos);
    }
}

void CPageElem::_CalcCaptionSize() const
{
    if (mCaptionSizeValid)
        return;
    try {
        std::int64_t width = 0;
        std::int64_t height = 0;
        // An empty caption is 0 x 0 and needs no metrics.
        if (!mCaptionName.IsEmpty()) {
            // The current width serves as the wrap width, and the measured width then replaces it
            // for the next time. Without wrapping, or with no width yet, the text is measured
            // unlimited.
            const std::int64_t wrapWidth = mCaptionWraps && mCaptionWidth > 0 ? mCaptionWidth : -1;
            const CCPoint textSize = RequirePageMetrics().CalcTextSize(
                mCaptionName, GetPageFontName(mCaptionFontType), wrapWidth, mCaptionPointSize);
            // The limits also make the narrowing below lossless and keep both values within the 16
            // bits they are written in.
            width = std::clamp<std::int64_t>(textSize.x, 0, kMaxCaptionWidth);
            height = std::clamp<std::int64_t>(textSize.y, 0, kMaxCaptionHeight);
        }
        mCaptionWidth = static_cast<std::int32_t>(width);
        mCaptionHeight = static_cast<std::int32_t>(height);
        mCaptionSizeValid = true;
    } catch (...) {
        LogCurrentException(kCalcCaptionSize);
    }
}

CCRect CPageElem::GetCaptionRect(const CCRect& elemRect, bool yGrowsUp) const
{
    if (mCaptionName.IsEmpty())
        return CCRect::Empty();
    _CalcCaptionSize();

    // A local copy is swapped, so the stored placement stays the same for both coordinate systems.
    std::int32_t placement = mCaptionPlacement;
    if (!yGrowsUp) {
        if (placement == 2)
            placement = 0;
        else if (placement == 0)
            placement = 2;
    }
    // Widened to 64 bits so that the sums with the rectangle's edges are not made in 32 bits.
    const std::int64_t width = mCaptionWidth;
    const std::int64_t height = mCaptionHeight;
    const std::int64_t midX = elemRect.left + (elemRect.right - elemRect.left) / 2;
    const std::int64_t centredLeft = midX - width / 2;
    // The odd unit goes to the right, so the rectangle keeps its full width: a width of 31 reaches
    // from 15 left of the middle to 16 right of it.
    const std::int64_t centredRight = midX + width / 2 + width % 2;
    const std::int64_t midY = elemRect.top + (elemRect.bottom - elemRect.top) / 2;
    const std::int64_t centredTop = midY - height / 2;
    // An odd height is split the same way, with the extra unit at the larger y.
    const std::int64_t centredBottom = midY + height / 2 + height % 2;

    // The cases work on plain numbers, with top as the smaller y in both systems. For an element
    // from y 100 to 140 and a caption 14 high, case 0 gives 143 to 157 and the default 83 to 97.
    switch (placement) {
    case 0:
        return CCRect { centredLeft, elemRect.bottom + kCaptionGap, centredRight,
            elemRect.bottom + height + kCaptionGap };
    case 1:
        return CCRect { centredLeft, centredTop, centredRight, centredBottom };
    // The side placements need no swap, since the direction of y does not affect left and right.
    case 4:
        return CCRect { elemRect.left - kCaptionGap - width, centredTop, elemRect.left - kCaptionGap,
            centredBottom };
    case 5:
        return CCRect { elemRect.right + kCaptionGap, centredTop, elemRect.right + kCaptionGap + width,
            centredBottom };
    default:
        return CCRect { centredLeft, elemRect.top - height - kCaptionGap, centredRight,
            elemRect.top - kCaptionGap };
    }
}
