#pragma once

// CPageElem: one control on a control page. It shows a device state, a
// variable value, an image or a text (optionally with a caption), and carries
// what runs when it is pressed in a browser or the mobile client: a client
// action (go to a page, open a URL) and a server action (an anonymous
// embedded action group).
//
// Control types ("ControlType"): 1 device state, 2 variable value, 100 image
// or text, 101 refreshing image, 200 server status text, 201 server icon.
// Client action types ("ClientActionType"): 0 none, 1015 and 1017 go to the
// page "LinkTargetID", 1016 opens the URL "LinkTarget".
//
// The element keeps its size and its caption's size in step with its
// content: a state image takes the size of its image, a state text the size
// of its placeholder in its font, a caption the size of its text. Setters
// that change what a size depends on mark it stale; every reader of position,
// size or caption size brings it up to date first, growing or shrinking the
// element around its centre. The measurements come from IPageMetrics.
//
// Some keys come only from the server and are never written back: "ServerIndex",
// "Device" and "Variable" (snapshots of the target), "ValueRaw", "ValueLong",
// "ServerActionClass" and "ImageFileNameNeedsResolver". Copies share the
// snapshots.
//
// Main thread only.

#include "controlpages/PageTypes.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/actions/ActionGroup.h"

#include <cstdint>
#include <memory>

class CActionWrapper;
class CDeviceWrapper;
class CVariableElem;

// Control types.
enum : std::int32_t {
    kPageControl_None = 0,
    kPageControl_Device = 1,
    kPageControl_Variable = 2,
    kPageControl_Image = 100,
    kPageControl_RefreshingImage = 101,
    kPageControl_ServerStatus = 200,
    kPageControl_ServerIcon = 201,
};

// Client action types.
enum : std::int32_t {
    kPageClientAction_None = 0,
    kPageClientAction_GoToPage = 1015,
    kPageClientAction_OpenURL = 1016,
    kPageClientAction_GoToPage2 = 1017,
};

// The font name of a font type ("Arial" for 0 ... "Comic Sans MS" for 300);
// an unknown type gives the empty text.
const CCString& GetPageFontName(std::int32_t fontType);
// The server's image subfolder of a control type: 1 "devices", 2
// "variables", any other "static".
const CCString& GetControlImageSubfolder(std::int32_t controlType);
// The state text's placeholder: 1 "<< state >>", 2 "<< value >>", 200
// "<< server update status >>", any other the empty text.
const CCString& GetPageElemDefaultText(std::int32_t controlType);

class CPageElem : public IXmlElem
{
public:
    static constexpr std::uint32_t kObjVersion = 9;
    static constexpr std::int32_t kMinPointSize = 5;
    static constexpr std::int32_t kMaxPointSize = 150;
    static constexpr std::int64_t kMaxCaptionWidth = 1000;
    static constexpr std::int64_t kMaxCaptionHeight = 800;

    CPageElem();
    // Every field copied; the snapshots are shared.
    CPageElem(const CPageElem& other);
    // A failed copy (the server action is being walked) leaves this element
    // unchanged.
    CPageElem& operator=(const CPageElem& other);
    ~CPageElem() override;

    // Detaches the properties and the server action's XML from their copies.
    void Unshare();

    // ---- XML ---------------------------------------------------------------------
    // The "PageElem" dictionary. The list form (the elements of a list page)
    // leaves out the layout: position, size, state image and text, fonts.
    CXmlDict WriteElemDict(int form, bool listForm) const;
    // Loads the element, once: an element that already has a control type or
    // a snapshot refuses with "SingletonError" "CPE::SED() can only be called
    // once". Keys that are absent leave their fields alone; values are taken
    // as they are, without the setters' limits.
    void SED(const CXmlDict& dict);

    // IXmlElem: the children of the "PageElem" element are collected and
    // loaded at its end tag (another name: "LowLevelBadParameterError").
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void EndElement(const CCString& name) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // The full form of the stream mode.
    void StreamToXml(CXmlWriter& writer) const override;

    // ---- fields ------------------------------------------------------------------
    std::int32_t GetControlType() const { return mControlType; }
    // Types 101 and 201 show their image, 200 its text.
    void SetControlType(std::int32_t type);
    // Brought up to date first.
    CCPoint GetPosition() const;
    // Brings the size up to date first, so a pending recalculation cannot
    // move the element away from the stored position later.
    void SetPosition(const CCPoint& position);
    // (width, height), brought up to date first.
    CCPoint GetSize() const;
    // The size as given; a stale width or height stays stale.
    void SetSize(const CCPoint& size);
    bool GetShowStateImage() const { return mShowStateImage; }
    void SetShowStateImage(bool show);
    bool GetShowStateText() const { return mShowStateText; }
    void SetShowStateText(bool show);
    const CCString& GetImageFileName() const { return mImageFileName; }
    void SetImageFileName(const CCString& name);
    // With strip, every "forcebasic:" is taken out of the URL.
    CCString GetImageFileURL(bool strip) const;
    void SetImageFileURL(const CCString& url) { mImageFileURL = url; }
    std::uint64_t GetImageRefreshDuration() const { return mImageRefreshDuration; }
    void SetImageRefreshDuration(std::uint64_t ms) { mImageRefreshDuration = ms; }
    std::int32_t GetStateTextAlignment() const { return mStateTextAlignment; }
    void SetStateTextAlignment(std::int32_t alignment) { mStateTextAlignment = alignment; }
    std::int32_t GetStateTextFontType() const { return mStateTextFontType; }
    void SetStateTextFontType(std::int32_t fontType);
    const CCColor& GetStateTextFontColor() const { return mStateTextFontColor; }
    void SetStateTextFontColor(const CCColor& color) { mStateTextFontColor = color; }
    std::int32_t GetStateTextPointSize() const { return mStateTextPointSize; }
    // Kept within 5 to 150.
    void SetStateTextPointSize(std::int32_t size);
    std::uint64_t GetTargetElemID() const { return mTargetElemID; }
    void SetTargetElemID(std::uint64_t id) { mTargetElemID = id; }
    const CCString& GetTargetElemSubKey() const { return mTargetElemSubKey; }
    void SetTargetElemSubKey(const CCString& key) { mTargetElemSubKey = key; }
    const CCString& GetCaptionName() const { return mCaptionName; }
    void SetCaptionName(const CCString& caption);
    // 0 above, 1 centred on, 2 (and any other) below, 4 left of, 5 right of
    // the element.
    std::int32_t GetCaptionPlacement() const { return mCaptionPlacement; }
    void SetCaptionPlacement(std::int32_t placement);
    std::int32_t GetCaptionFontType() const { return mCaptionFontType; }
    void SetCaptionFontType(std::int32_t fontType);
    const CCColor& GetCaptionFontColor() const { return mCaptionFontColor; }
    void SetCaptionFontColor(const CCColor& color) { mCaptionFontColor = color; }
    std::int32_t GetCaptionPointSize() const { return mCaptionPointSize; }
    // Kept within 5 to 150.
    void SetCaptionPointSize(std::int32_t size);
    bool GetCaptionWraps() const { return mCaptionWraps; }
    // The caption's (width, height), brought up to date first.
    CCPoint GetCaptionTextSize() const;
    // The embedded group itself.
    CActionGroup& GetServerAction() { return mServerAction; }
    const CActionGroup& GetServerAction() const { return mServerAction; }
    // A new group holding a copy of the step.
    void SetServerActionStep(const CActionWrapper& step);
    std::int32_t GetClientActionType() const { return mClientActionType; }
    void SetClientActionType(std::int32_t type) { mClientActionType = type; }
    const CCString& GetLinkTarget() const { return mLinkTarget; }
    void SetLinkTarget(const CCString& url) { mLinkTarget = url; }
    std::uint64_t GetLinkTargetID() const { return mLinkTargetID; }
    void SetLinkTargetID(std::uint64_t pageID) { mLinkTargetID = pageID; }
    bool GetLinkOpensInNewWindow() const { return mLinkOpensInNewWindow; }
    void SetLinkOpensInNewWindow(bool newWindow) { mLinkOpensInNewWindow = newWindow; }
    const CXmlDict& GetProperties() const { return mProperties; }

    // ---- what the server sent (never written back) ------------------------------------
    std::int64_t GetServerIndex() const { return mServerIndex; }
    const CDeviceWrapper* GetDeviceSnapshot() const { return mDeviceSnapshot.get(); }
    const CVariableElem* GetVariableSnapshot() const { return mVariableSnapshot.get(); }
    const CCString& GetValueRaw() const { return mValueRaw; }
    const CCString& GetValueLong() const { return mValueLong; }
    std::int32_t GetServerActionClass() const { return mServerActionClass; }
    bool HasServerAction() const { return mHasServerAction; }
    bool GetImageFileNameNeedsResolver() const { return mImageFileNameNeedsResolver; }
    std::int32_t GetRotation() const { return mRotation; }
    std::int32_t GetAlpha() const { return mAlpha; }

    // ---- geometry ------------------------------------------------------------------
    // The natural size of the state image: 160 x 120 for types 3 and 101,
    // 18 x 18 for 201, else the control image's size (0 x 0 without an image
    // name). A failed image request reaches the caller.
    CCPoint GetDefaultSize() const;
    // The caption's rectangle beside the element's rectangle; the empty
    // rectangle without a caption. The flag says that the rectangle is in
    // coordinates whose y grows upwards (the canvas); clear, y grows
    // downwards (the page), and placements 0 and 2 trade places so that the
    // caption lands on the same side in both.
    CCRect GetCaptionRect(const CCRect& elemRect, bool yGrowsUp) const;

    // Whether the cached sizes are current (for tests and the canvas).
    bool IsWidthValid() const { return mWidthValid; }
    bool IsHeightValid() const { return mHeightValid; }
    bool IsCaptionSizeValid() const { return mCaptionSizeValid; }

    // Bring the cached sizes up to date; failures are logged and leave the
    // values (and the stale marks) as they were.
    void _CalcElemSizeAndPos() const;
    void _CalcCaptionSize() const;

private:
    static std::int32_t _ClampPointSize(std::int32_t size);
    CCPoint _NaturalSize() const;

    CXmlDict mParseDict;
    std::int32_t mControlType = kPageControl_None;
    std::int64_t mServerIndex = -1;
    std::shared_ptr<const CDeviceWrapper> mDeviceSnapshot;
    std::shared_ptr<const CVariableElem> mVariableSnapshot;
    CCString mValueRaw;
    CCString mValueLong;
    std::int32_t mServerActionClass = 0;
    bool mHasServerAction = false;
    bool mImageFileNameNeedsResolver = false;
    // Position, size and caption size are caches as much as fields: readers
    // (the writer included) bring them up to date.
    mutable CCPoint mPosition { 100, 100 };
    mutable CCPoint mSize { 0, 0 };
    std::int32_t mRotation = 0;
    std::int32_t mAlpha = 100;
    bool mShowStateImage = true;
    bool mShowStateText = false;
    CCString mImageFileName;
    CCString mImageFileURL;
    std::uint64_t mImageRefreshDuration = 4000;
    std::int32_t mStateTextAlignment = 2;
    std::int32_t mStateTextFontType = 0;
    CCColor mStateTextFontColor { 0, 128, 0 };
    std::int32_t mStateTextPointSize = 12;
    std::uint64_t mTargetElemID = 0;
    CCString mTargetElemSubKey;
    CCString mCaptionName;
    std::int32_t mCaptionPlacement = 2;
    std::int32_t mCaptionFontType = 0;
    CCColor mCaptionFontColor { 0, 0, 0 };
    std::int32_t mCaptionPointSize = 12;
    mutable std::int32_t mCaptionWidth = 0;
    mutable std::int32_t mCaptionHeight = 0;
    bool mCaptionWraps = false;
    CXmlDict mProperties;
    CActionGroup mServerAction;
    std::int32_t mClientActionType = kPageClientAction_None;
    CCString mLinkTarget;
    std::uint64_t mLinkTargetID = 0;
    bool mLinkOpensInNewWindow = false;
    mutable bool mWidthValid = true;
    mutable bool mHeightValid = true;
    mutable bool mCaptionSizeValid = true;
};
