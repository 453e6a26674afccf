/*
 * Keeps a page as an ordered list of elements it owns plus its own fields, and carries both
 * through copying, XML and editing by index. Assignment and copyFrom meet in _AssignFrom, which
 * refuses to run while the page's elements are being walked. Access by index checks the range and
 * then walks from the front, so its cost grows with the index. The two move operations instead
 * work out a new order of old indexes and hand it to _Reorder, which rebuilds the list from
 * copies.
 */
#include "controlpages/ControlPage.h"

#include "foundation/CCError.h"

namespace {

const CCString kKeyCategory("Category");
const CCString kKeyFilterOnFolder("FilterOnFolder");
const CCString kKeyHiddenInUI("HiddenInUI");
const CCString kKeyHideTabBarInTavik("HideTabBarInTavik");
const CCString kKeySize("Size");
const CCString kKeyColor("Color");
const CCString kKeyImageFileName("ImageFileName");
const CCString kKeyPageElemList("PageElemList");
const CCString kKeyProperties("Properties");
const CCString kKeyObjVers("ObjVers");

constexpr CCColor kWhite { 255, 255, 255 };

// The code at the end of the message tells which operation refused the index, and mostly also
// which of its two checks did.
[[noreturn]] void ThrowNoSuchIndex(const char* code)
{
    ThrowError(kElementNotFoundError, CCString("requested control index does not exist - ") + CCString(code));
}

} // namespace

// Made on first use and kept to the end, so pages made or destroyed during
// static construction or at exit still find them.
const CCString& CControlPage::kControlPage()
{
    static const CCString& text = *new CCString("ControlPage");
    return text;
}

const CCString& CControlPage::kControlPageFolder()
{
    static const CCString& text = *new CCString("ControlPageFolder");
    return text;
}

const CCString& CControlPage::PreviewPrefix()
{
    static const CCString& text = *new CCString("_preview_");
    return text;
}

bool CControlPage::IsPreviewName(const CCString& name)
{
    return name.StartsWith(PreviewPrefix());
}

CControlPage::CControlPage(const CCString& name, const CCString& description, const CCPoint& size)
    : CListElem(kControlPage(), true, name, description, true, true)
    , mSize(size)
    , mProperties(kKeyProperties)
{
}

CControlPage::CControlPage(const CControlPage& other) = default;

CControlPage& CControlPage::operator=(const CControlPage& other)
{
    _AssignFrom(other);
    return *this;
}

CControlPage::~CControlPage() = default;

std::unique_ptr<CListElem> CControlPage::Clone() const
{
    return std::make_unique<CControlPage>(*this);
}

void CControlPage::copyFrom(const CListElem* source)
{
    // Must come before the cast below, which is only valid once the source is known to be a
    // control page.
    _CheckCopyFromSource(source);
    _AssignFrom(static_cast<const CControlPage&>(*source));
}

void CControlPage::_AssignFrom(const CControlPage& source)
{
    // Assigning a page to itself returns before the walk test, so it is accepted even while the
    // page is being walked.
    if (&source == this)
        return;
    // The list's assignment destroys surplus elements and resets the walk
    // counters; with a walk open that would leave it on a freed element.
    if (_IsWalked())
        listdetail::ThrowNestedEnum();
    // Both bases are assigned by name, then every field by hand. A field added to the class must
    // be added here too, or assignment and copyFrom would silently keep the old value, while the
    // defaulted copy constructor would take the new one.
    TCList<CPageElem>::operator=(source);
    CListElem::operator=(source);
    mCategory = source.mCategory;
    mFilterOnFolder = source.mFilterOnFolder;
    mHiddenInUI = source.mHiddenInUI;
    mHideTabBarInTavik = source.mHideTabBarInTavik;
    mSize = source.mSize;
    mColor = source.mColor;
    mImageFileName = source.mImageFileName;
    mProperties = source.mProperties;
}

void CControlPage::Unshare()
{
    CListElem::Unshare();
    mProperties._DetachChildren(false);
    TCListEnum<CPageElem> walk(*this, false);
    while (CPageElem* elem = walk.Next())
        elem->Unshare();
}

// ---- XML ---------------------------------------------------------------------------------------

CXmlDict CControlPage::WriteElemDict(int form) const
{
    return WriteElemDict(form, false);
}

CXmlDict CControlPage::WriteElemDict(int form, bool omitElems) const
{
    CXmlDict dict = CListElem::WriteElemDict(form);
    // The narrowing loses nothing: the category is only ever the default 0, a copy of another
    // page's, or a value read back with GetUShort.
    dict[kKeyCategory].SetUShort(static_cast<std::uint16_t>(mCategory));
    if (mFilterOnFolder)
        dict[kKeyFilterOnFolder].SetBool(true);
    if (mHiddenInUI)
        dict[kKeyHiddenInUI].SetBool(true);
    // Optional keys are written only when the field differs from what a new page starts with, and
    // _SED leaves the field alone when the key is absent. This flag starts as true, so it is the
    // false value that has to be written. Changing a default in the class would therefore change
    // what an absent key means.
    if (!mHideTabBarInTavik)
        dict[kKeyHideTabBarInTavik].SetBool(false);
    dict[kKeySize].SetLongPair(mSize.x, mSize.y);
    if (mColor != kWhite)
        dict[kKeyColor].SetRgbColor(mColor.red, mColor.green, mColor.blue);
    if (!mImageFileName.IsEmpty())
        dict[kKeyImageFileName].SetString(mImageFileName);
    // omitElems counts in the server form only; in any other form the element list is written
    // regardless.
    if (!(form == kElemDictForm_Server && omitElems))
        dict.Add(_WritePageElemList(form));
    if (!mProperties.IsEmpty())
        dict.Add(mProperties);
    dict[kKeyObjVers].SetULong(kObjVersion);
    return dict;
}

CXmlVector CControlPage::_WritePageElemList(int form) const
{
    // The page's category, not the element, decides between list form and full form.
    const bool listForm = mCategory == kCategory_List;
    CXmlVector elems(kKeyPageElemList);
    TCListEnumConst<CPageElem> walk(*this);
    while (const CPageElem* elem = walk.Next())
        elems.Append(elem->WriteElemDict(form, listForm));
    return elems;
}

void CControlPage::SED(const CXmlDict& dict)
{
    _SED(dict);
}

void CControlPage::_SED(const CXmlDict& dict)
{
    // Runs first because the refusal of a second load comes from here; at this point no field of
    // the page has changed and no element has been appended.
    CListElem::SED(dict);
    mCategory = dict.Get(kKeyCategory).GetUShort();
    if (dict.HasKey(kKeyFilterOnFolder))
        mFilterOnFolder = dict.Get(kKeyFilterOnFolder).GetBool();
    if (dict.HasKey(kKeyHiddenInUI))
        mHiddenInUI = dict.Get(kKeyHiddenInUI).GetBool();
    if (dict.HasKey(kKeyHideTabBarInTavik))
        mHideTabBarInTavik = dict.Get(kKeyHideTabBarInTavik).GetBool();
    dict.Get(kKeySize).GetLongPair(mSize.x, mSize.y);
    if (dict.HasKey(kKeyColor))
        mColor = CCColor::FromPacked(dict.Get(kKeyColor).GetRgbColor());
    mImageFileName = dict.GetValue(kKeyImageFileName);

    const CXmlContainer& elems = dict.Get(kKeyPageElemList);
    if (elems.IsVector()) {
        for (const CXmlContainer& item : elems.GetVector()) {
            // Loaded before it is linked in: an element that fails to load
            // leaves no half-made element behind in the page.
            CPageElem elem;
            if (item.IsDict())
                elem.SED(item.GetDict());
            AddLast(elem);
        }
    }

    const CXmlContainer& properties = dict.Get(kKeyProperties);
    if (properties.IsDict()) {
        mProperties = properties.GetDict();
        // WriteElemDict adds this dictionary without giving a key, so it has to carry the name
        // "Properties" itself.
        mProperties.SetName(kKeyProperties);
    }
}

// ---- elements ---------------------------------------------------------------------------------

CPageElem& CControlPage::_ElemAt(std::uint64_t index, const char* rangeCode, const char* walkCode)
{
    if (index >= GetCount())
        ThrowNoSuchIndex(rangeCode);
    // The first Next gives element 0 and each turn of the loop goes one further: for index 2 the
    // loop runs twice and ends on element 2. A walk that runs out early yields null and is refused
    // with the second code.
    TCListEnum<CPageElem> walk(*this, false);
    CPageElem* elem = walk.Next();
    for (std::uint64_t i = 0; elem && i < index; ++i)
        elem = walk.Next();
    if (!elem)
        ThrowNoSuchIndex(walkCode);
    return *elem;
}

CPageElem& CControlPage::GetPageElem(std::uint64_t index)
{
    return _ElemAt(index, "GPEA1", "GPEA2");
}

const CPageElem& CControlPage::GetPageElem(std::uint64_t index) const
{
    // The cast only lets both overloads share one walk; _ElemAt changes no element, and the result
    // goes out as const again.
    return const_cast<CControlPage*>(this)->_ElemAt(index, "GPEA1", "GPEA2");
}

CPageElem& CControlPage::AddPageElem(const CPageElem& elem)
{
    return AddLast(elem);
}

void CControlPage::RemovePageElem(std::uint64_t index)
{
    if (index >= GetCount())
        ThrowNoSuchIndex("RMPE1");
    TCListEnum<CPageElem> walk(*this, true);
    CPageElem* elem = walk.Next();
    for (std::uint64_t i = 0; elem && i < index; ++i)
        elem = walk.Next();
    if (!elem)
        ThrowNoSuchIndex("RMPE2");
    // Erase takes no index: it acts on the element the walk has just reached, so no further Next
    // may come between.
    walk.Erase();
}

void CControlPage::ReplacePageElem(std::uint64_t index, const CPageElem& elem)
{
    if (index >= GetCount())
        ThrowNoSuchIndex("REPE1");
    TCListEnum<CPageElem> walk(*this, false);
    CPageElem* current = walk.Next();
    for (std::uint64_t i = 0; current && i < index; ++i)
        current = walk.Next();
    if (!current)
        ThrowNoSuchIndex("REPE2");
    walk.Replace(elem);
}

// Entry n of the order is the old index of the element that ends up at place n. The entries are
// used unchecked, so each must be below the element count, and an index left out would drop its
// element; both callers pass every index exactly once.
void CControlPage::_Reorder(const std::vector<std::uint64_t>& order)
{
    if (_IsWalked())
        listdetail::ThrowNestedEnum();
    std::vector<const CPageElem*> elems;
    elems.reserve(GetCount());
    {
        // The inner block closes this walk before the list is assigned below. The collected
        // pointers stay good until then, because the page itself is not touched while the copies
        // are made.
        TCListEnumConst<CPageElem> walk(*this);
        while (const CPageElem* elem = walk.Next())
            elems.push_back(elem);
    }
    // Every copy is made before the page changes.
    TCList<CPageElem> rebuilt;
    for (std::uint64_t from : order)
        rebuilt.AddLast(*elems[from]);
    // The assignment writes into the existing elements pairwise, so a reference to an element
    // obtained before the move afterwards shows whichever element now has that place.
    TCList<CPageElem>::operator=(rebuilt);
}

std::uint64_t CControlPage::MovePageElemUp(std::uint64_t index, bool toTop)
{
    const std::uint64_t count = GetCount();
    if (index >= count)
        ThrowNoSuchIndex("MPEU1");
    // The range check has already ruled out an empty page, so count - 1 cannot wrap around.
    if (index == count - 1)
        return index;
    std::vector<std::uint64_t> order;
    order.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        order.push_back(i);
    std::uint64_t newIndex;
    // With four elements and index 1, toTop gives the order 0, 2, 3, 1 and returns 3; a single
    // step gives 0, 2, 1, 3 and returns 2.
    if (toTop) {
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(index));
        order.push_back(index);
        newIndex = count - 1;
    } else {
        std::swap(order[index], order[index + 1]);
        newIndex = index + 1;
    }
    _Reorder(order);
    return newIndex;
}

std::uint64_t CControlPage::MovePageElemDown(std::uint64_t index, bool toBottom)
{
    const std::uint64_t count = GetCount();
    if (index >= count)
        ThrowNoSuchIndex("MPED1");
    if (index == 0)
        return 0;
    std::vector<std::uint64_t> order;
    order.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        order.push_back(i);
    std::uint64_t newIndex;
    // With four elements and index 2, toBottom gives the order 2, 0, 1, 3 and returns 0; a single
    // step gives 0, 2, 1, 3 and returns 1.
    if (toBottom) {
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(index));
        order.insert(order.begin(), index);
        newIndex = 0;
    } else {
        std::swap(order[index], order[index - 1]);
        newIndex = index - 1;
    }
    _Reorder(order);
    return newIndex;
}

void CControlPage::OffsetPageElem(std::uint64_t index, const CCPoint& delta)
{
    if (index >= GetCount())
        ThrowNoSuchIndex("OPE1");
    // Stands after the range check, so a bad index is refused even when there is nothing to move.
    if (delta.x == 0 && delta.y == 0)
        return;
    CPageElem& elem = _ElemAt(index, "OPE1", "OPE1");
    const CCPoint position = elem.GetPosition();
    elem.SetPosition(CCPoint { position.x + delta.x, position.y + delta.y });
}

void CControlPage::MovePageElemToPosition(std::uint64_t index, const CCPoint& position)
{
    _ElemAt(index, "MPETP1", "MPETP2").SetPosition(position);
}

std::uint64_t CControlPage::CountElemsOfType(std::int32_t controlType) const
{
    std::uint64_t count = 0;
    TCListEnumConst<CPageElem> walk(*this);
    while (const CPageElem* elem = walk.Next()) {
        if (elem->GetControlType() == controlType)
            ++count;
    }
    return count;
}

// ---- senders ------------------------------------------------------------------------------------

void CControlPage::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    // The senders of the base class serve several kinds of list; the list word passed first makes
    // the command one for control pages.
    CListElem::SendSetName(kControlPage(), ref, newName, wait);
}

void CControlPage::SendSetDescription(const CElemID& ref, const CCString& text, bool wait)
{
    CListElem::SendSetDescription(kControlPage(), ref, text, wait);
}

void CControlPage::SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait)
{
    CListElem::SendSetEnableDisplay(kControlPage(), ref, enable, wait);
}
