#pragma once

// CControlPage: one control page of the server, the screen it publishes to
// web browsers and the mobile client. A page has a size, a background colour
// and an optional background image, and an ordered list of page elements:
// index 0 is drawn first, the last element is the front-most, "up" in the
// z-order means towards the end of the list.
//
// A page is a database element (tag and list word "ControlPage", element type
// 5) identified by a unique name and a unique ID, living in folders; and it
// is the ordered list of its elements, which it owns by value. Category 0 is
// a graphical page (elements placed on a canvas), 1 a list page (elements
// shown as a list and written without their layout); other categories are
// kept as they came.
//
// Element indexes are what the page editor sends to the server as
// "ControlID". Every operation by index refuses an index that is not below
// the element count with "ElementNotFoundError" "requested control index does
// not exist - " and the operation's code.
//
// Main thread only.

#include "controlpages/PageElem.h"
#include "controlpages/PageTypes.h"
#include "database/List.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/ListElem.h"

#include <cstdint>
#include <memory>
#include <vector>

class CControlPage : public TCList<CPageElem>, public CListElem
{
public:
    static constexpr std::uint32_t kObjVersion = 5;
    static constexpr std::int32_t kCategory_Graphical = 0;
    static constexpr std::int32_t kCategory_List = 1;

    // An empty page: white, no image, the tab bar of the mobile client hidden.
    explicit CControlPage(const CCString& name = CCString(), const CCString& description = CCString(),
        const CCPoint& size = {});
    // Every element copied in order, every field.
    CControlPage(const CControlPage& other);
    // As copyFrom, without the class check.
    CControlPage& operator=(const CControlPage& other);
    ~CControlPage() override;

    // ---- CListElem -------------------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    // The source's elements (assigned pairwise, extra ones appended, surplus
    // ones destroyed), then every field. A null source or one of another
    // class is refused, and so is a copy into a page whose elements are being
    // walked ("NestedEnumError"); nothing changes then.
    void copyFrom(const CListElem* source) override;
    // The element fields, the properties, then every page element.
    void Unshare() override;
    // WriteElemDict(form, false).
    CXmlDict WriteElemDict(int form) const override;
    // The "ControlPage" dictionary: the list-element keys, "Category",
    // "FilterOnFolder" and "HiddenInUI" (when set), "HideTabBarInTavik" (when
    // clear), "Size", "Color" (when not white), "ImageFileName" (when set),
    // "PageElemList" (also when empty; left out only in the server form with
    // omitElems), "Properties" (when not empty) and "ObjVers". The elements
    // of a list page are written in their list form.
    virtual CXmlDict WriteElemDict(int form, bool omitElems) const;
    // _SED.
    void SED(const CXmlDict& dict) override;
    // Loads a "ControlPage" dictionary, once (a named page refuses a second
    // load). The elements of "PageElemList" are appended behind the ones the
    // page holds; an item that is no dictionary reads as a default element,
    // so the indexes stay those of the server. A missing key reads as its
    // default ("Size" 0 x 0, "Category" 0) or leaves its field alone (the
    // three flags, "Color", "Properties").
    virtual void _SED(const CXmlDict& dict);
    // The "PageElemList" vector: one "PageElem" dictionary per element.
    CXmlVector _WritePageElemList(int form) const;

    // ---- page fields -------------------------------------------------------------------
    std::int32_t GetCategory() const { return mCategory; }
    bool GetFilterOnFolder() const { return mFilterOnFolder; }
    // Such a page stays in the cache but not in the page lists of the views.
    bool IsHiddenInUI() const { return mHiddenInUI; }
    bool GetHideTabBarInTavik() const { return mHideTabBarInTavik; }
    void SetHideTabBarInTavik(bool hide) { mHideTabBarInTavik = hide; }
    // (width, height).
    const CCPoint& GetSize() const { return mSize; }
    void SetSize(const CCPoint& size) { mSize = size; }
    const CCColor& GetColor() const { return mColor; }
    void SetColor(const CCColor& color) { mColor = color; }
    const CCString& GetImageFileName() const { return mImageFileName; }
    void SetImageFileName(const CCString& name) { mImageFileName = name; }
    const CXmlDict& GetProperties() const { return mProperties; }

    // ---- elements ------------------------------------------------------------------------
    // The stored element itself ("GPEA1", "GPEA2").
    CPageElem& GetPageElem(std::uint64_t index);
    const CPageElem& GetPageElem(std::uint64_t index) const;
    // A copy appended (front-most); the stored copy.
    CPageElem& AddPageElem(const CPageElem& elem);
    // "RMPE1", "RMPE2".
    void RemovePageElem(std::uint64_t index);
    // A copy of the element assigned to the one at the index ("REPE1", "REPE2").
    void ReplacePageElem(std::uint64_t index, const CPageElem& elem);
    // One place towards the front, or to the very front with toTop; the
    // element's new index. The last element stays where it is ("MPEU1").
    std::uint64_t MovePageElemUp(std::uint64_t index, bool toTop);
    // One place towards the back, or to the very back with toBottom; the
    // element's new index. Element 0 stays where it is ("MPED1").
    std::uint64_t MovePageElemDown(std::uint64_t index, bool toBottom);
    // Adds (dx, dy) to the element's position ("OPE1").
    void OffsetPageElem(std::uint64_t index, const CCPoint& delta);
    // "MPETP1", "MPETP2".
    void MovePageElemToPosition(std::uint64_t index, const CCPoint& position);
    // Elements of that control type (the editor allows one server status
    // and one server icon per page).
    std::uint64_t CountElemsOfType(std::int32_t controlType) const;

    // ---- senders (10 s; "ID"/"Name" of the reference first) ---------------------------
    // "ControlPageSetName" with "NewName".
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    // "ControlPageSetDesc" with "Description".
    static void SendSetDescription(const CElemID& ref, const CCString& text, bool wait);
    // "ControlPageSetDisplayInRemoteUI" with "EnableDisplay".
    static void SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait);

    // ---- preview pages -------------------------------------------------------------------
    // "_preview_": a page editor shows its work on the server as a page named
    // so, followed by the edited page's name. Such a page is never one of the
    // user's, whoever made it and whether or not its editor is still open.
    static const CCString& PreviewPrefix();
    static bool IsPreviewName(const CCString& name);

    // ---- keys ----------------------------------------------------------------------------
    // "ControlPage": the tag and the list word.
    static const CCString& kControlPage();
    // "ControlPageFolder": the list word of the pages' folder list.
    static const CCString& kControlPageFolder();

private:
    void _AssignFrom(const CControlPage& source);
    // A walk to the element at the index, refusing with the two codes.
    CPageElem& _ElemAt(std::uint64_t index, const char* rangeCode, const char* walkCode);
    // Rebuilds the list in the order given by old indexes; refused while the
    // list is walked, like Clear.
    void _Reorder(const std::vector<std::uint64_t>& order);

    std::int32_t mCategory = kCategory_Graphical;
    bool mFilterOnFolder = false;
    bool mHiddenInUI = false;
    bool mHideTabBarInTavik = true;
    CCPoint mSize;
    CCColor mColor { 255, 255, 255 };
    CCString mImageFileName;
    CXmlDict mProperties;
};
