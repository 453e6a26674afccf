#pragma once

// The actions that control no single device: changing a variable, sending a
// scene command from the INSTEON interface, sending an e-mail and running a
// script. The server performs them; the client holds, copies, describes,
// reads and writes them.

#include "foundation/Observable.h"
#include "model/actions/ActionBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCError;
class CFileRef;

// Class 201, "ModifyVariableAction".
class CActionModifyVariable : public CActionBase
{
public:
    // VarAction values.
    enum : std::int32_t {
        kVarAction_Set = 0,
        kVarAction_Increment = 1,
        kVarAction_Decrement = 2,
    };

    // Class change: the common fields of the source, no variable, set to "true".
    explicit CActionModifyVariable(const CActionBase& source);
    CActionModifyVariable(const CActionModifyVariable& other);
    ~CActionModifyVariable() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    // A missing "VarValue" reads as the empty text, not "true".
    void LoadXml(const CXmlDict& dict) override;

    // 0 = none chosen.
    std::uint64_t GetVarID() const { return mVarID; }
    void SetVarID(std::uint64_t id) { mVarID = id; }
    std::int32_t GetVarAction() const { return mVarAction; }
    void SetVarAction(std::int32_t action) { mVarAction = action; }
    // The new value, or the step of an increment or decrement.
    const CCString& VarValue() const { return mVarValue; }
    void SetVarValue(const CCString& value) { mVarValue = value; }

private:
    std::uint64_t mVarID = 0;
    std::int32_t mVarAction = kVarAction_Set;
    CCString mVarValue { "true" };
};

// Class 102, "ExecuteSceneAction": a controller group (scene) of the INSTEON
// interface.
//
// Its description shows the scene's name from the names already fetched:
// descriptions are drawn in lists and never wait for the server. On a miss
// while synchronised, the name is asked from the server without waiting (one
// request per group at a time, through the database client); when the answer
// comes it is remembered and SceneNameChanges tells the group's key. A group the
// server has no name for is not asked again; one whose request failed
// describes itself as "error calculating". Code that fetches the interface's
// group names itself (the group-name request for "PowerLinc Interface", the
// link table, a saved group name) hands them to RememberSceneName /
// RememberSceneNames; a new synchronisation calls ForgetSceneNames, since the
// names belong to one server.
class CActionExecuteScene : public CActionBase
{
public:
    // SendGroupAction values.
    enum : std::int32_t {
        kSceneAction_On = 0,
        kSceneAction_InstantOn = 1,
        kSceneAction_Off = 2,
        kSceneAction_InstantOff = 3,
    };

    // Class change: the common fields of the source, "on" for group 1.
    explicit CActionExecuteScene(const CActionBase& source);
    CActionExecuteScene(const CActionExecuteScene& other);
    ~CActionExecuteScene() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    // The same text detailed or not; never blocks (a miss asks the server).
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    std::int32_t GetSendGroupAction() const { return mSendGroupAction; }
    void SetSendGroupAction(std::int32_t action) { mSendGroupAction = action; }
    std::uint16_t GetSendGroupNum() const { return mSendGroupNum; }
    void SetSendGroupNum(std::uint16_t groupNum) { mSendGroupNum = groupNum; }

    // ---- scene names already fetched (any thread) ------------------------------------
    // An empty name: the group has none.
    static void RememberSceneName(std::uint16_t groupNum, const CCString& name);
    // Replaces every known name with those of a "ControllerGroupNames"
    // dictionary ("Name" followed by the decimal group number); other keys
    // are ignored.
    static void RememberSceneNames(const CXmlDict& controllerGroupNames);
    // The remembered name, or "" when none is known.
    static CCString KnownSceneName(std::uint16_t groupNum);
    // Also drops what was asked; answers still to come are ignored.
    static void ForgetSceneNames();

    // Observed by whoever shows descriptions (main thread): when the server's
    // answer about a scene's name changes the descriptions of the scene
    // actions of that group, the group's key is told ("sceneName" and the
    // decimal group number); CObservable::kAnyKey hears every group.
    static CObservable& SceneNameChanges();
    static std::string SceneNameKey(std::uint16_t groupNum);

private:
    static void _AskSceneName(std::uint16_t groupNum);
    static void _SceneNameAnswered(
        std::uint16_t groupNum, std::uint64_t generation, const CCString& name, const CCError* error);

    std::int32_t mSendGroupAction = kSceneAction_On;
    std::uint16_t mSendGroupNum = 1;
};

// Class 300, "SendEmailAction".
//
// Recipients and subject become mail header lines on the server, so the
// setters refuse text holding CR or LF from the user. Values read from XML
// are the server's own and are kept as they came, so that writing the action
// back changes nothing the user did not change. The body is free text.
class CActionSendEmail : public CActionBase
{
public:
    explicit CActionSendEmail(const CActionBase& source);
    CActionSendEmail(const CActionSendEmail& other);
    ~CActionSendEmail() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    // The recipients, joined by ", ".
    const CCString& EmailTo() const { return mEmailTo; }
    // Stores the list cut at "," and ";", each item without its leading
    // spaces, empty items dropped, joined by ", ". Text holding CR or LF:
    // "InvalidParameterError", the old value stays.
    void SetEmailTo(const CCString& recipients);
    const CCString& EmailSubject() const { return mEmailSubject; }
    // Text holding CR or LF: "InvalidParameterError", the old value stays.
    void SetEmailSubject(const CCString& subject);
    const CCString& EmailBody() const { return mEmailBody; }
    void SetEmailBody(const CCString& body) { mEmailBody = body; }

private:
    CCString mEmailTo;
    CCString mEmailSubject;
    CCString mEmailBody;
};

// Class 101, "ExecuteScriptAction": a linked script file or embedded source.
//
// A link read from the server is kept as the text it came as, so that writing
// the action back keeps the server's link; the model never resolves, opens or
// runs it. The display name of a link read from XML is the server's
// "ScriptLinkUIName".
class CActionExecuteScript : public CActionBase
{
public:
    // ScriptType values.
    enum : std::int32_t {
        kScriptType_Python = 0,
        kScriptType_AppleScript = 1,
    };

    // Longest link text accepted (base64 characters); far above the alias
    // text of any real path.
    static constexpr std::size_t kMaxScriptLinkLength = 64 * 1024;

    // Class change: the common fields of the source, embedded empty python.
    explicit CActionExecuteScript(const CActionBase& source);
    CActionExecuteScript(const CActionExecuteScript& other);
    ~CActionExecuteScript() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    // Before "ObjVers" 10 the embedded source is always AppleScript.
    void LoadXml(const CXmlDict& dict) override;

    bool GetScriptUseLink() const { return mScriptUseLink; }
    void SetScriptUseLink(bool useLink) { mScriptUseLink = useLink; }
    // The link as alias text (base64).
    const CCString& ScriptLink() const { return mScriptLink; }
    // The file the user chose: stores its alias text and its display name
    // ("no file chosen" for a reference without a file).
    void SetScriptLink(const CFileRef& file);
    CCString GetScriptLinkUIName() const { return mScriptLinkUIName; }
    std::int32_t GetScriptType() const { return mScriptType; }
    void SetScriptType(std::int32_t type) { mScriptType = type; }
    const CCString& ScriptSource() const { return mScriptSource; }
    void SetScriptSource(const CCString& source) { mScriptSource = source; }

    // The bytes of link text, for whoever must look inside a link: false
    // (bytes emptied) for text longer than kMaxScriptLinkLength or that is
    // not whole, padded base64. The empty text gives true and no bytes.
    // Nothing is read past the text.
    static bool DecodeScriptLink(const CCString& link, std::vector<std::uint8_t>& bytes);

private:
    bool mScriptUseLink = false;
    CCString mScriptLink;
    CCString mScriptLinkUIName;
    std::int32_t mScriptType = kScriptType_Python;
    CCString mScriptSource;
};
