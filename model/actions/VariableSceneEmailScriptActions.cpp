/*
 * Implements the actions that change a variable, send a scene command, send an e-mail or run a
 * script: their copying, wording and XML form, plus a process-wide cache of scene names.
 * CActionExecuteScene::Describe must not wait for the server, so it reads the cache and, for a
 * scene not asked about yet, starts a request through _AskSceneName. The reply reaches
 * _SceneNameAnswered, which stores the outcome and, unless the scene has no name, notifies
 * SceneNameChanges so that observers can describe the action again. One mutex guards the cache,
 * and ForgetSceneNames raises its generation so that replies to earlier requests are dropped.
 */
#include "model/actions/VariableSceneEmailScriptActions.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "client/ElemTypes.h"
#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

const CCString kKeyVarID("VarID");
const CCString kKeyVarAction("VarAction");
const CCString kKeyVarValue("VarValue");

const CCString kKeySendGroupAction("SendGroupAction");
const CCString kKeySendGroupNum("SendGroupNum");

const CCString kKeyEmailTo("EmailTo");
const CCString kKeyEmailSubject("EmailSubject");
const CCString kKeyEmailBody("EmailBody");

const CCString kKeyScriptUseLink("ScriptUseLink");
const CCString kKeyScriptLink("ScriptLink2");
const CCString kKeyScriptLinkUIName("ScriptLinkUIName");
const CCString kKeyScriptType("ScriptType");
const CCString kKeyScriptSource("ScriptSource");

// Before this version embedded scripts could only be AppleScript.
constexpr std::uint64_t kFirstVersionWithScriptType = 10;

// The text of a table entry, or null for a value outside the table: every
// value that indexes these tables comes from XML or an editor unchecked.
template <std::size_t N> const char* TableText(const char* const (&table)[N], std::int64_t index)
{
    // For kVarActionVerbs N is 3, so index 2 gives "decrement variable", while 3 and -1 give null.
    // Callers must handle the null.
    if (index < 0 || static_cast<std::uint64_t>(index) >= N)
        return nullptr;
    return table[index];
}

// In these tables the position is the number stored in the action. Reordering entries would change
// the wording of saved actions, so new ones belong at the end.
const char* const kVarActionVerbs[] = { "set variable", "increment variable", "decrement variable" };
const char* const kSceneActionPhrases[] = { "on", "on to 100% (instant)", "off", "off (instant)" };
const char* const kScriptTypeNames[] = { "python script", "AppleScript" };

bool HasLineBreak(const CCString& text)
{
    return text.GetStdString().find_first_of("\r\n") != std::string::npos;
}

bool IsBase64Letter(char c)
{
    // The padding sign '=' is left out on purpose: DecodeScriptLink has to check its position
    // separately.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// What was asked of the server about a scene without a known name.
enum class ESceneAsk { kAsking, kNoName, kFailed };

// The scene names already fetched, by group number.
struct SceneNameCache
{
    // Guards all the other members. It is not recursive, so it must be released before calling
    // code that may lock it again, such as _AskSceneName or an observer.
    std::mutex mutex;
    std::map<std::uint16_t, CCString> names;
    // No entry means that a request may be started. kAsking marks one under way, kNoName stops
    // further requests, and kFailed makes Describe show an error text. A known name takes
    // precedence over all of these.
    std::map<std::uint16_t, ESceneAsk> asked;
    // Raised by ForgetSceneNames: answers to an earlier server are dropped.
    std::uint64_t generation = 0;
};

SceneNameCache& SceneNames()
{
    // Allocated once and never destroyed, so a reply that arrives while the program is shutting
    // down still finds a valid mutex and maps.
    static SceneNameCache& cache = *new SceneNameCache;
    return cache;
}

} // namespace

// ---- CActionModifyVariable --------------------------------------------------------------------

CActionModifyVariable::CActionModifyVariable(const CActionBase& source)
    : CActionBase(source, kClass_ModifyVariable)
{
}

CActionModifyVariable::CActionModifyVariable(const CActionModifyVariable& other) = default;
CActionModifyVariable::~CActionModifyVariable() = default;

std::shared_ptr<CActionBase> CActionModifyVariable::Clone() const
{
    return std::make_shared<CActionModifyVariable>(*this);
}

void CActionModifyVariable::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionModifyVariable&>(*source);
    mVarID = other.mVarID;
    mVarAction = other.mVarAction;
    mVarValue = other.mVarValue;
}

CCString CActionModifyVariable::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        if (!detailed)
            return CCString("modify variable");
        const char* verb = TableText(kVarActionVerbs, mVarAction);
        // An action number outside the table still gives a complete sentence, with "-error-" as
        // its verb and " by " before the value.
        if (!verb) {
            LogError("unknown modify variable action type");
            verb = "-error-";
        }
        CCString text(verb);
        text += " ";
        text += mVarID != 0 ? _LookupName(kElemType_Variable, mVarID) : CCString("-no variabled selected-");
        // Setting takes a target value and the others an amount: "set variable x to 5", but
        // "increment variable x by 5".
        text += mVarAction == kVarAction_Set ? " to " : " by ";
        text += mVarValue.IsEmpty() ? CCString("-no value selected-") : mVarValue;
        return text;
    });
}

CXmlDict CActionModifyVariable::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[kKeyVarAction].SetUShort(static_cast<std::uint16_t>(mVarAction));
    dict[kKeyVarID].SetULong(mVarID);
    dict[kKeyVarValue].SetString(mVarValue);
    return dict;
}

void CActionModifyVariable::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    // Read as a signed number and kept even if it is outside the known actions; Describe deals
    // with such values through TableText.
    mVarAction = static_cast<std::int32_t>(dict.Get(kKeyVarAction).GetLong());
    mVarID = dict.Get(kKeyVarID).GetULong();
    mVarValue = dict.GetValue(kKeyVarValue);
}

// ---- CActionExecuteScene ----------------------------------------------------------------------

CActionExecuteScene::CActionExecuteScene(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteScene)
{
}

CActionExecuteScene::CActionExecuteScene(const CActionExecuteScene& other) = default;
CActionExecuteScene::~CActionExecuteScene() = default;

std::shared_ptr<CActionBase> CActionExecuteScene::Clone() const
{
    return std::make_shared<CActionExecuteScene>(*this);
}

void CActionExecuteScene::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionExecuteScene&>(*source);
    mSendGroupAction = other.mSendGroupAction;
    mSendGroupNum = other.mSendGroupNum;
}

CCString CActionExecuteScene::Describe(bool) const
{
    // Scene 7 with action 0 reads "send scene 7 on" while its name is unknown, and "send scene 7
    // (Evening) on" once the cache holds "Evening".
    return _SafeDescribe([&] {
        CCString text("send scene ");
        text += CCString(static_cast<unsigned int>(mSendGroupNum));
        text += " ";
        // Only a name fetched earlier: waiting for the server here would
        // stall every list that draws the action.
        if (CAppCore::IsAppEnabled()) {
            SceneNameCache& cache = SceneNames();
            std::unique_lock<std::mutex> lock(cache.mutex);
            const auto name = cache.names.find(mSendGroupNum);
            const auto asked = cache.asked.find(mSendGroupNum);
            // The name is tested before the request state, so a name learned by other means is
            // shown even if an earlier request failed.
            if (name != cache.names.end()) {
                text += "(" + name->second + ") ";
            } else if (asked == cache.asked.end()) {
                // _AskSceneName locks the same mutex, so holding it here would deadlock. The two
                // iterators must not be used after this point, since other threads may now change
                // the maps.
                lock.unlock();
                _AskSceneName(mSendGroupNum);
            } else if (asked->second == ESceneAsk::kFailed) {
                return CCString("error calculating"); // logged once, when the answer came
            }
        }
        if (const char* phrase = TableText(kSceneActionPhrases, mSendGroupAction))
            text += phrase;
        return text;
    });
}

CXmlDict CActionExecuteScene::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[kKeySendGroupAction].SetUShort(static_cast<std::uint16_t>(mSendGroupAction));
    dict[kKeySendGroupNum].SetUShort(mSendGroupNum);
    return dict;
}

void CActionExecuteScene::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mSendGroupAction = static_cast<std::int32_t>(dict.Get(kKeySendGroupAction).GetLong());
    mSendGroupNum = dict.Get(kKeySendGroupNum).GetUShort();
}

void CActionExecuteScene::RememberSceneName(std::uint16_t groupNum, const CCString& name)
{
    SceneNameCache& cache = SceneNames();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // An empty name means that the scene has none, so it is removed rather than stored; otherwise
    // Describe would show empty parentheses. This method does not notify SceneNameChanges.
    if (name.IsEmpty())
        cache.names.erase(groupNum);
    else
        cache.names[groupNum] = name;
    // Marks the scene as settled so that Describe does not ask the server about it, and clears an
    // earlier failure. A request under way stays kAsking, because its reply is still to come and
    // _SceneNameAnswered will settle the state.
    const auto asked = cache.asked.find(groupNum);
    if (asked == cache.asked.end())
        cache.asked.emplace(groupNum, ESceneAsk::kNoName);
    else if (asked->second != ESceneAsk::kAsking)
        asked->second = ESceneAsk::kNoName;
}

void CActionExecuteScene::RememberSceneNames(const CXmlDict& controllerGroupNames)
{
    static const CCString kPrefix("Name");
    std::map<std::uint16_t, CCString> names;
    // Keys look like "Name12", which gives scene 12. Keys without the prefix or without a number
    // after it are skipped, as are empty names and numbers that do not fit 16 bits, such as
    // "Name70000".
    for (const auto& entry : controllerGroupNames) {
        CCString number = entry.first;
        if (!number.RemovePrefix(kPrefix) || !number.IsLong())
            continue;
        const std::int64_t groupNum = number.ToLong();
        if (groupNum < 0 || groupNum > 0xFFFF || entry.second.GetValue().IsEmpty())
            continue;
        names[static_cast<std::uint16_t>(groupNum)] = entry.second.GetValue();
    }
    SceneNameCache& cache = SceneNames();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Replaces the whole set, so names missing from the dictionary are forgotten. The new map is
    // built before locking, and the old one is freed after the lock is released, because names was
    // declared before it. The request states stay as they are.
    cache.names.swap(names);
}

CCString CActionExecuteScene::KnownSceneName(std::uint16_t groupNum)
{
    SceneNameCache& cache = SceneNames();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.names.find(groupNum);
    // Returns a copy made under the lock; a reference could dangle as soon as another thread
    // changed the map. An empty result means that no name is known.
    return found != cache.names.end() ? found->second : CCString();
}

void CActionExecuteScene::ForgetSceneNames()
{
    SceneNameCache& cache = SceneNames();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.names.clear();
    cache.asked.clear();
    // Raised under the same lock as the clearing. If the generation goes from 3 to 4, a reply to a
    // request started under 3 no longer matches and cannot put an old name into the emptied cache.
    ++cache.generation;
}

CObservable& CActionExecuteScene::SceneNameChanges()
{
    static CObservable& changes = *new CObservable;
    return changes;
}

std::string CActionExecuteScene::SceneNameKey(std::uint16_t groupNum)
{
    // Observers of one scene have to register under exactly this key, "sceneName7" for scene 7,
    // since _SceneNameAnswered notifies with it.
    return "sceneName" + std::to_string(groupNum);
}

void CActionExecuteScene::_AskSceneName(std::uint16_t groupNum)
{
    SceneNameCache& cache = SceneNames();
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // Describe released the mutex before calling, so another thread may have stored a name or
        // started a request by now. emplace does not overwrite an existing entry, and testing and
        // marking under one lock lets just one caller go on to ask.
        if (cache.names.count(groupNum) != 0 || !cache.asked.emplace(groupNum, ESceneAsk::kAsking).second)
            return;
        generation = cache.generation;
    }
    bool asked = false;
    // Separates two ways of not asking. An exception leaves canAsk true, so a later description
    // tries again; a false result from RequestSceneName sets it to false, and the scene is then
    // treated as having no name.
    bool canAsk = true;
    try {
        // Called without the mutex, because the reply handler locks it and might run before this
        // call returns. The handler captures its values by copy since it may also run long after
        // this method has ended.
        asked = CAppCore::GetDatabaseClient()->RequestSceneName(
            groupNum, [groupNum, generation](const CCString& name, const CCError* error) {
                _SceneNameAnswered(groupNum, generation, name, error);
            });
        canAsk = asked;
    } catch (...) {
        // Not connected now: a later description asks again.
    }
    if (asked)
        return;
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto entry = cache.asked.find(groupNum);
    // The mutex was free during the request, so the cache may have been cleared or the entry
    // settled meanwhile. Only the kAsking mark made by this call may be undone.
    if (cache.generation != generation || entry == cache.asked.end() || entry->second != ESceneAsk::kAsking)
        return;
    if (canAsk)
        cache.asked.erase(entry);
    else
        entry->second = ESceneAsk::kNoName;
}

void CActionExecuteScene::_SceneNameAnswered(
    std::uint16_t groupNum, std::uint64_t generation, const CCString& name, const CCError* error)
{
    SceneNameCache& cache = SceneNames();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // A reply from before ForgetSceneNames is dropped entirely: nothing is stored, logged or
        // notified.
        if (cache.generation != generation)
            return;
        if (error) {
            cache.asked[groupNum] = ESceneAsk::kFailed;
        } else if (name.IsEmpty()) {
            // Records just the state. A name that RememberSceneName stored while the request was
            // under way stays in the cache.
            cache.asked[groupNum] = ESceneAsk::kNoName;
        } else {
            cache.asked.erase(groupNum);
            cache.names[groupNum] = name;
        }
    }
    // Logging and notifying happen after the mutex is released. An observer may call Describe at
    // once, which locks the same mutex and would deadlock if it were still held here.
    if (error)
        LogErrorF("name of scene %u not fetched: %s", static_cast<unsigned int>(groupNum),
            error->GetDescription().GetCString());
    // An empty name changes nothing in the description, so observers are not disturbed. A failure
    // does change it, to the error text, and is therefore announced like a new name.
    if (error || !name.IsEmpty())
        SceneNameChanges().NotifyChanged(SceneNameKey(groupNum));
}

// ---- CActionSendEmail -------------------------------------------------------------------------

CActionSendEmail::CActionSendEmail(const CActionBase& source)
    : CActionBase(source, kClass_SendEmail)
{
}

CActionSendEmail::CActionSendEmail(const CActionSendEmail& other) = default;
CActionSendEmail::~CActionSendEmail() = default;

std::shared_ptr<CActionBase> CActionSendEmail::Clone() const
{
    return std::make_shared<CActionSendEmail>(*this);
}

void CActionSendEmail::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionSendEmail&>(*source);
    mEmailTo = other.mEmailTo;
    mEmailSubject = other.mEmailSubject;
    mEmailBody = other.mEmailBody;
}

CCString CActionSendEmail::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        CCString text("send email");
        if (detailed)
            text += " to " + mEmailTo + "; subject " + _Quoted(mEmailSubject);
        return text;
    });
}

CXmlDict CActionSendEmail::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[kKeyEmailTo].SetString(mEmailTo);
    dict[kKeyEmailSubject].SetString(mEmailSubject);
    dict[kKeyEmailBody].SetString(mEmailBody);
    return dict;
}

void CActionSendEmail::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mEmailTo = dict.GetValue(kKeyEmailTo);
    mEmailSubject = dict.GetValue(kKeyEmailSubject);
    mEmailBody = dict.GetValue(kKeyEmailBody);
}

void CActionSendEmail::SetEmailTo(const CCString& recipients)
{
    // Checked before anything is stored: a refused list throws and leaves the previous recipients
    // in place.
    if (HasLineBreak(recipients))
        ThrowError(kInvalidParameterError, "e-mail recipients must not contain line breaks");
    std::vector<CCString> items;
    recipients.SplitList(items, true);
    CCString list;
    // Puts the list into one uniform form. The pieces "a", an empty one and "b" give "a, b", with
    // no separator at either end; if all pieces are empty, the stored list is empty.
    for (const CCString& item : items) {
        if (item.IsEmpty())
            continue;
        if (!list.IsEmpty())
            list += ", ";
        list += item;
    }
    mEmailTo = list;
}

void CActionSendEmail::SetEmailSubject(const CCString& subject)
{
    if (HasLineBreak(subject))
        ThrowError(kInvalidParameterError, "e-mail subject must not contain line breaks");
    mEmailSubject = subject;
}

// ---- CActionExecuteScript ---------------------------------------------------------------------

CActionExecuteScript::CActionExecuteScript(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteScript)
{
}

CActionExecuteScript::CActionExecuteScript(const CActionExecuteScript& other) = default;
CActionExecuteScript::~CActionExecuteScript() = default;

std::shared_ptr<CActionBase> CActionExecuteScript::Clone() const
{
    return std::make_shared<CActionExecuteScript>(*this);
}

void CActionExecuteScript::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionExecuteScript&>(*source);
    mScriptUseLink = other.mScriptUseLink;
    mScriptLink = other.mScriptLink;
    mScriptLinkUIName = other.mScriptLinkUIName;
    mScriptType = other.mScriptType;
    mScriptSource = other.mScriptSource;
}

CCString CActionExecuteScript::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        if (mScriptUseLink) {
            CCString text("execute linked script");
            if (detailed)
                text += " file " + _Quoted(mScriptLinkUIName);
            return text;
        }
        CCString text("execute embedded ");
        // An unknown script type simply leaves the language out of the text.
        if (const char* language = TableText(kScriptTypeNames, mScriptType))
            text += language;
        if (detailed) {
            // Shows the first line alone, so a long script does not fill the list entry. If that
            // line is empty, no quotes or dots are added, even when later lines have text.
            const CCString firstLine = mScriptSource.FirstLine();
            if (!firstLine.IsEmpty())
                text += " " + _Quoted(firstLine + "...");
        }
        return text;
    });
}

CXmlDict CActionExecuteScript::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    // Writes the keys of the chosen mode and leaves out those of the other, so an embedded source
    // kept in memory is not saved with a linked script. The display name is not written in either
    // mode.
    if (mScriptUseLink) {
        dict[kKeyScriptUseLink].SetBool(true);
        if (!mScriptLink.IsEmpty())
            dict[kKeyScriptLink].SetString(mScriptLink);
    } else {
        dict[kKeyScriptType].SetUShort(static_cast<std::uint16_t>(mScriptType));
        dict[kKeyScriptSource].SetString(mScriptSource);
    }
    return dict;
}

void CActionExecuteScript::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    const std::uint64_t objVers = dict.GetULong(kObjVers(), 0);
    if (dict.HasKey(kKeyScriptUseLink))
        mScriptUseLink = dict.Get(kKeyScriptUseLink).GetBool();
    if (dict.HasKey(kKeyScriptLink))
        mScriptLink = dict.GetValue(kKeyScriptLink);
    mScriptLinkUIName = dict.GetValue(kKeyScriptLinkUIName);
    // A missing version counts as 0. Version 9 therefore gives AppleScript even if a ScriptType
    // key is present, while version 10 without that key keeps the current type.
    if (objVers < kFirstVersionWithScriptType)
        mScriptType = kScriptType_AppleScript;
    else if (dict.HasKey(kKeyScriptType))
        mScriptType = static_cast<std::int32_t>(dict.Get(kKeyScriptType).GetLong());
    if (dict.HasKey(kKeyScriptSource))
        mScriptSource = dict.GetValue(kKeyScriptSource);
}

void CActionExecuteScript::SetScriptLink(const CFileRef& file)
{
    // Stays outside the try block: if the alias data cannot be had, the exception reaches the
    // caller and the old link is kept. A failure to resolve the name below is milder, and the new
    // link is still stored with a placeholder name.
    const CCString alias = file.GetAliasData();
    CCString name;
    try {
        bool exists = false;
        name = ResolveAliasDisplayName(alias, exists);
    } catch (...) {
        // The file went away between choosing and resolving.
        LogCurrentException("SetScriptLink");
        name = "- error resolving alias -";
    }
    // Both members are set at the end, so the link and its display name change together.
    mScriptLink = alias;
    mScriptLinkUIName = name;
}

bool CActionExecuteScript::DecodeScriptLink(const CCString& link, std::vector<std::uint8_t>& bytes)
{
    // Cleared first, so bytes is empty after a refusal. An empty link also leaves it empty but
    // counts as success, so the return value is needed to tell the two apart.
    bytes.clear();
    const std::size_t length = link.GetLength();
    if (length == 0)
        return true;
    // Padded Base64 comes in groups of four characters, so any other length is refused before the
    // text is read.
    if (length > kMaxScriptLinkLength || length % 4 != 0)
        return false;
    const char* text = link.GetBytes();
    std::size_t padding = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '=') {
            // Padding may fill just the last two places. In a text of 8 characters '=' is accepted
            // at index 6 or 7, while at index 5 the difference is 3 and the link is refused.
            if (length - i > 2)
                return false;
            ++padding;
        } else if (padding != 0 || !IsBase64Letter(text[i])) {
            return false;
        }
    }
    // Makes room for the decoder to write into, then sets the size to the count it reports. "QUI="
    // is four characters long but yields two bytes.
    bytes.resize(Base64DecodeLen(text, length));
    bytes.resize(Base64Decode(bytes.data(), text, length));
    return true;
}
