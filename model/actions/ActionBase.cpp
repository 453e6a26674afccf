/*
 * Holds the state common to actions and moves it between objects and XML. While reading, child
 * tags and their text are gathered in mParseDict, and the end tag hands the whole dictionary to
 * the virtual LoadXml; writing runs the other way, from the virtual SaveXml to the stream.
 * Subclasses call the base versions first, so the class number, speech, delay and complement keys
 * are handled here for them. The describe, type and settings methods give plain answers that
 * subclasses replace.
 */
#include "model/actions/ActionBase.h"

#include "client/AppCore.h"
#include "client/PluginStatus.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/ActionWrapper.h"

#include <typeinfo>

const CCString& CActionBase::kObjVers()
{
    // Built on the first call, so a key can also be used while other static objects are still
    // being constructed; the other keys below work the same way.
    static const CCString sKey("ObjVers");
    return sKey;
}
const CCString& CActionBase::kConfigured()
{
    static const CCString sKey("Configured");
    return sKey;
}
const CCString& CActionBase::kAction()
{
    static const CCString sKey("Action");
    return sKey;
}
const CCString& CActionBase::kActionProps()
{
    static const CCString sKey("ActionProps");
    return sKey;
}
const CCString& CActionBase::kSpeakText()
{
    static const CCString sKey("SpeakText");
    return sKey;
}
const CCString& CActionBase::kDelayAction()
{
    static const CCString sKey("DelayAction");
    return sKey;
}
const CCString& CActionBase::kReplaceExistingDelayedAction()
{
    static const CCString sKey("ReplaceExistingDelayedAction");
    return sKey;
}
const CCString& CActionBase::kDelayAmount()
{
    static const CCString sKey("DelayAmount");
    return sKey;
}
const CCString& CActionBase::kAutoComplement()
{
    static const CCString sKey("AutoComplement");
    return sKey;
}
const CCString& CActionBase::kComplementCountdown()
{
    static const CCString sKey("ComplementCountdown");
    return sKey;
}

const CCString& CActionBase::GetElementTag()
{
    return kAction();
}

// ---- construction -------------------------------------------------------------------

CActionBase::CActionBase(int classId)
    : mParseDict(kAction())
    , mClass(classId)
{
}

// Copies mClass and the parse dictionary along with the visible fields; Clone relies on it.
CActionBase::CActionBase(const CActionBase& other) = default;

// Takes the class number from the argument, not from the source, so a new object can have another
// class and still keep its speech and timing settings.
CActionBase::CActionBase(const CActionBase& source, int classId)
    : IXmlElem()
    , mParseDict(source.mParseDict)
    , mClass(classId)
    , mSpeakText(source.mSpeakText)
    , mConfigured(source.mConfigured)
    , mDelayAction(source.mDelayAction)
    , mReplaceExistingDelayedAction(source.mReplaceExistingDelayedAction)
    , mDelayAmount(source.mDelayAmount)
    , mAutoComplement(source.mAutoComplement)
    , mComplementCountdown(source.mComplementCountdown)
{
}

CActionBase::~CActionBase() = default;

// ---- IXmlElem -------------------------------------------------------------------------

IXmlElem* CActionBase::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mParseDict.StartChildElement(name, type, subtype, attributes);
}

// LoadXml is virtual, so a subclass reads its own keys here too, from the same dictionary. The
// name check comes first and empties the dictionary before it throws.
void CActionBase::EndElement(const CCString& name)
{
    if (name != kAction()) {
        mParseDict.Clear();
        ThrowError(kLowLevelBadParameterError);
    }
    // A stale dictionary must not leak into the next read, also when the load fails.
    struct StClear
    {
        CXmlLazyDict& dict;
        ~StClear() { dict.Clear(); }
    } clear { mParseDict };
    // The class choice may add a key that the class's own load reads
    // (an old speed-control status request); run it on the collected
    // dictionary itself, as the wrapper does.
    CActionWrapper::ClassFromXml(mParseDict.Get());
    LoadXml(mParseDict.Get());
}

// Nothing is left to do here: the child's value already went into mParseDict.
void CActionBase::EndChildElement(IXmlElem*) { }

void CActionBase::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mParseDict.AppendElementText(childName, text, length);
}

void CActionBase::StreamToXml(CXmlWriter& writer) const
{
    SaveXml().StreamToXml(writer);
}

// ---- virtual operations ------------------------------------------------------------

std::shared_ptr<CActionBase> CActionBase::Clone() const
{
    return std::make_shared<CActionBase>(*this);
}

void CActionBase::_CheckCopySource(const CActionBase* source) const
{
    if (source == nullptr)
        ThrowError(kUnexpectedNullError, "copyFrom has NULL source");
    // Compares the dynamic types, not mClass. Classes 0, 5 and 6 are all plain CActionBase
    // objects, so copying between them passes, and the target takes over the source's class
    // number.
    if (typeid(*source) != typeid(*this))
        ThrowError(kLowLevelBadParameterError,
            "copyFrom source and destination type mismatch (object may have changed classes)");
}

void CActionBase::copyFrom(const CActionBase* source)
{
    _CheckCopySource(source);
    // The qualified call assigns the base fields only; an override must copy its own fields after
    // this returns.
    if (source != this)
        CActionBase::operator=(*source);
}

void CActionBase::Unshare() { }

CCString CActionBase::GetPluginID() const
{
    return CCString(kPluginIdActionCollection);
}

CCString CActionBase::GetTypeID() const
{
    return CCString("orvane.") + CActionWrapper::ClassName(mClass);
}

CCString CActionBase::Describe(bool detailed) const
{
    return _SafeDescribe([&]() -> CCString {
        // Without speech the answer is "none" in both forms. With the text Hello, the short form
        // is "speak" and the detailed one is speak "Hello".
        if (mSpeakText.IsEmpty())
            return CCString("none");
        if (!detailed)
            return CCString("speak");
        return CCString("speak ") + _Quoted(mSpeakText);
    });
}

void CActionBase::SetSubTypeByName(const CCString&, const CCString&) { }

CXmlDict CActionBase::GetProps() const
{
    return CXmlDict(kActionProps());
}

void CActionBase::SetProps(const CXmlDict&) { }

std::uint64_t CActionBase::GetDeviceID() const
{
    return 0;
}

void CActionBase::SetDeviceID(std::uint64_t, bool) { }

CXmlDict CActionBase::SaveXml() const
{
    CXmlDict dict(kAction());
    // The class ids go up to 999, so they fit in 16 bits.
    dict[XmlStrClass()].SetUShort(static_cast<std::uint16_t>(mClass));
    if (!mConfigured)
        dict[kConfigured()].SetBool(false);
    if (!mSpeakText.IsEmpty())
        dict[kSpeakText()].SetString(mSpeakText);
    // The three delay keys are written together or not at all. With the delay off, an amount of 60
    // is not saved, and a newly built object that loads the result keeps its default of 900.
    if (mDelayAction) {
        dict[kDelayAction()].SetBool(true);
        dict[kReplaceExistingDelayedAction()].SetBool(mReplaceExistingDelayedAction);
        dict[kDelayAmount()].SetULong(mDelayAmount);
    }
    if (mAutoComplement) {
        dict[kAutoComplement()].SetBool(true);
        dict[kComplementCountdown()].SetULong(mComplementCountdown);
    }
    dict[kObjVers()].SetULong(kObjVersion);
    return dict;
}

void CActionBase::LoadXml(const CXmlDict& dict)
{
    // The class choice may add a key; work on a copy so the caller's
    // dictionary stays as it was given.
    CXmlDict probe(dict);
    // Checked before any field is changed, so a mismatch leaves the object as it was.
    if (CActionWrapper::ClassFromXml(probe) != mClass)
        ThrowError(kLowLevelBadParameterError, "class value mismatch when loading instance from XML");

    // A missing key leaves the field as it is, which matches SaveXml writing it only when false: a
    // new object starts with true.
    if (dict.HasKey(kConfigured()))
        mConfigured = dict.Get(kConfigured()).GetBool();
    mSpeakText = dict.GetValue(kSpeakText());
    if (dict.HasKey(kDelayAction())) {
        mDelayAction = dict.Get(kDelayAction()).GetBool();
        // The fallbacks here differ from the member defaults: a delay switched on without a
        // DelayAmount key loads 0 seconds, not 900, and a missing replace key loads false, not
        // true. The countdown below also falls back to 0.
        if (mDelayAction) {
            mReplaceExistingDelayedAction = dict.GetBool(kReplaceExistingDelayedAction(), false);
            mDelayAmount = dict.GetULong(kDelayAmount(), 0);
        }
    }
    if (dict.HasKey(kAutoComplement())) {
        mAutoComplement = dict.Get(kAutoComplement()).GetBool();
        if (mAutoComplement)
            mComplementCountdown = dict.GetULong(kComplementCountdown(), 0);
    }
}

// ---- common fields and helpers ---------------------------------------------------

bool CActionBase::IsNoneAction() const
{
    // A class 0 action that speaks still does something, so the class number alone does not
    // decide.
    return mClass == kClass_None && mSpeakText.IsEmpty();
}

CCString CActionBase::ClassMismatchMessage(int askedClassId) const
{
    CCString text("action class type ");
    text += CActionWrapper::ClassName(mClass);
    text += " is not compatible with request for type ";
    text += CActionWrapper::ClassName(askedClassId);
    return text;
}

CCString CActionBase::_SafeDescribe(const std::function<CCString()>& body)
{
    // Catches everything, so a failed name lookup in a subclass's description costs only the text
    // and does not reach the caller.
    try {
        return body();
    } catch (...) {
        LogErrorF("error calculating action description");
        return CCString("error calculating");
    }
}

CCString CActionBase::_LookupName(int elemType, std::uint64_t id)
{
    return CAppCore::LookupElemById(elemType, static_cast<unsigned long>(id), false);
}

CCString CActionBase::_Quoted(const CCString& name)
{
    CCString text("\"");
    text += name;
    text += "\"";
    return text;
}
