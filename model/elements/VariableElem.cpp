/*
 * Holds a named value with a read-only flag, converts it to and from a dictionary, and sends
 * commands that ask for changes to a variable. The value is a typed container that always bears
 * the name "Value", whether it comes from the constructor, a setter or a load. WriteElemDict and
 * _SED are counterparts, so a field added to one belongs in the other. The senders are static and
 * work from an element reference, without touching a local object.
 */
#include "model/elements/VariableElem.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"

namespace {

const CCString kKeyObjVers("ObjVers");
const CCString kTagVariable("Variable");
const CCString kListWordVariableFolder("VariableFolder");
const CCString kKeyValue("Value");
const CCString kKeyReadOnly("ReadOnly");
const CCString kKeyName("Name");
const CCString kKeySelectElem("SelectElem");
const char kCmdSetVariableValue[] = "SetVariableValue";

constexpr std::int64_t kVariableObjVers = 3;
constexpr std::uint32_t kCommandTimeoutSec = 10;

// Gives the text the type string and the name that mValue must have.
CXmlContainer StringValue(const CCString& text)
{
    return CXmlContainer(kXmlString, kKeyValue, text);
}

} // namespace

CVariableElem::CVariableElem(const CCString& name, const CCString& value, bool readOnly)
    : CListElem(kTagVariable, true, name, CCString(), true, true)
    , mValue(StringValue(value))
    , mReadOnly(readOnly)
{
}

CVariableElem::CVariableElem(const CVariableElem& other) = default;

CVariableElem::~CVariableElem() = default;

const CCString& CVariableElem::GetElementTag()
{
    return kTagVariable;
}

const CCString& CVariableElem::GetFolderListWord()
{
    return kListWordVariableFolder;
}

std::unique_ptr<CListElem> CVariableElem::Clone() const
{
    return std::make_unique<CVariableElem>(*this);
}

void CVariableElem::copyFrom(const CListElem* source)
{
    // The check comes first because static_cast below does not verify the type.
    _CheckCopyFromSource(source);
    if (source == this)
        return;
    const auto& other = static_cast<const CVariableElem&>(*source);
    // The qualified call copies the list element part only, so the fields of this class have to
    // follow one by one.
    CListElem::operator=(other);
    mValue = other.mValue;
    mReadOnly = other.mReadOnly;
}

void CVariableElem::Unshare()
{
    CListElem::Unshare();
}

// Throws for an empty name or one with a space: "my var" is refused, "my_var" passes.
void CVariableElem::ValidateName(const CCString& name)
{
    if (name.IsEmpty())
        ThrowError(kInvalidParameterError, "variable names must be non-empty");
    if (name.GetStdString().find(' ') != std::string::npos)
        ThrowError(kInvalidParameterError, "variable names may not contain spaces");
}

void CVariableElem::SetName(const CCString& name)
{
    // Comes before the base call, so a refused name leaves the old one in place.
    ValidateName(name);
    CListElem::SetName(name);
}

void CVariableElem::SetValue(const CCString& text)
{
    // Replaces the type along with the text: a variable set by SetValueBool becomes a string
    // again.
    mValue = StringValue(text);
}

void CVariableElem::SetValueBool(bool value)
{
    mValue = CXmlContainer(kXmlBool, kKeyValue, CCString::FromBoolTrueFalse(value), kXmlBoolTrueFalse);
}

CXmlDict CVariableElem::WriteElemDict(int form) const
{
    CXmlDict dict = CListElem::WriteElemDict(form);
    dict[kKeyValue] = mValue;
    dict[kKeyReadOnly].SetBool(mReadOnly);
    dict[kKeyObjVers].SetLong(kVariableObjVers);
    return dict;
}

void CVariableElem::SED(const CXmlDict& dict)
{
    _SED(dict);
}

void CVariableElem::_SED(const CXmlDict& dict)
{
    // The name is the one field a load can refuse on its own; check it before
    // anything is taken, so a refused dictionary changes nothing. An element
    // that has a name already is refused by the list element, also unchanged.
    if (GetName().IsEmpty())
        ValidateName(dict.GetValue(kKeyName));
    CListElem::SED(dict);

    const CXmlContainer& value = dict.Get(kKeyValue);
    // A missing value becomes an empty-typed container, which stays distinct from a string without
    // text.
    if (!dict.HasKey(kKeyValue))
        mValue = CXmlContainer(kXmlEmpty, kKeyValue);
    else if (value.GetType() == kXmlUnknown)
        // An untyped node could never be written back; keep its text.
        mValue = StringValue(value.GetValue());
    else
        mValue = value;
    // A loaded node brings its own name along, so it is renamed if it differs.
    if (mValue.GetName() != kKeyValue)
        mValue.SetName(kKeyValue);
    mReadOnly = dict.GetBool(kKeyReadOnly, false);
}

// ---- senders ----------------------------------------------------------------------------

void CVariableElem::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    CListElem::SendSetName(kTagVariable, ref, newName, wait);
}

void CVariableElem::SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait)
{
    CListElem::SendSetEnableDisplay(kTagVariable, ref, enable, wait);
}

void CVariableElem::SendSetValue(const CElemID& ref, const CCString& value, bool selectElem, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    // The value travels as a string, whatever type the variable has now.
    payload[kKeyValue].SetString(value);
    payload[kKeySelectElem].SetBool(selectElem);
    CAppCore::SendCommand(kCmdSetVariableValue, CXmlContainer(payload), wait, kCommandTimeoutSec);
}
