/*
 * Turns three macro lists into two views of the same keys: one constant per key, declared here,
 * and one vector per list, filled in Keys.cpp. Each list takes the name of a macro and applies it
 * to its keys in turn, so a single new X(...) entry yields both the constant and the vector
 * element. Code that needs one key names its constant; code that walks a whole list calls a
 * getter. The functions near the end derive companion keys by joining text, without looking at the
 * lists. The list macros stay defined after this header because Keys.cpp expands them again, while
 * the helper macros are undefined once used.
 */
#pragma once

// The keys that several source files share, one constant per key, whose text
// is the key: client preferences (CPrefMgr), server preferences (CPrefClient)
// and the string table of user-visible texts (CStringMgr). A key means the same
// in every store.
//
// The constants are plain character arrays, so they are ready before any static
// initialiser runs and convert to CCString where a store takes one. Each list
// below spells a key once; the constant is the key with a prefix:
//
//   kPref<Key>     client preference        kPrefMainWindowPos2
//   kSrvPref<Key>  server preference        kSrvPrefCheckEmail
//   kStr<Key>      string-table key         kStrErrNeedUniqueDevName
//
// A string-table key's companions are the key followed by "_sub" (the
// information text of an alert), "_button" (the title of an alert's first
// button) and "_flags" (alert-queue words "waitUntilAppEnabled",
// "waitUntilNoModals"); they are built where they are used (StrKeySub, ...).

#include "foundation/CCString.h"

#include <vector>

// ---- client preferences ------------------------------------------------------------

#define ORVANE_CLIENT_PREF_KEYS(X)                                                                           \
    /* windows */                                                                                            \
    X(LogWindowVis)                                                                                          \
    X(LogWindowPos2)                                                                                         \
    X(LogWindowSize)                                                                                         \
    X(VarWindowVis)                                                                                          \
    X(VarWindowPos2)                                                                                         \
    X(VarWindowSize)                                                                                         \
    X(MainWindowVis)                                                                                         \
    X(MainWindowPos2)                                                                                        \
    X(MainWindowSize)                                                                                        \
    X(MainWindowActiveList)                                                                                  \
    /* control-page editor */                                                                                \
    X(ControlPageEditorGridSize)                                                                             \
    X(ControlPageEditorShowGrid)                                                                             \
    X(ControlPageEditorSnapToGrid)                                                                           \
    X(ControlPageEditorShowZOrder)                                                                           \
    X(DefaultControlType)                                                                                    \
    X(DefaultControlPageSize)                                                                                \
    X(DefaultStaticControlShowStateImage)                                                                    \
    X(DefaultDeviceControlShowStateImage)                                                                    \
    X(DefaultVariableControlShowStateImage)                                                                  \
    X(DefaultRefreshingImageShowStateImage)                                                                  \
    X(DefaultStaticControlShowStateText)                                                                     \
    X(DefaultDeviceControlShowStateText)                                                                     \
    X(DefaultVariableControlShowStateText)                                                                   \
    X(DefaultRefreshingImageShowStateText)                                                                   \
    X(DefaultStaticControlStateTextAlignment)                                                                \
    X(DefaultDeviceControlStateTextAlignment)                                                                \
    X(DefaultVariableControlStateTextAlignment)                                                              \
    X(DefaultRefreshingImageStateTextAlignment)                                                              \
    X(DefaultStaticControlStateTextFont)                                                                     \
    X(DefaultDeviceControlStateTextFont)                                                                     \
    X(DefaultVariableControlStateTextFont)                                                                   \
    X(DefaultRefreshingImageStateTextFont)                                                                   \
    X(DefaultStaticControlStateTextPointSize)                                                                \
    X(DefaultDeviceControlStateTextPointSize)                                                                \
    X(DefaultVariableControlStateTextPointSize)                                                              \
    X(DefaultRefreshingImageStateTextPointSize)                                                              \
    X(DefaultStaticControlStateTextColor)                                                                    \
    X(DefaultDeviceControlStateTextColor)                                                                    \
    X(DefaultVariableControlStateTextColor)                                                                  \
    X(DefaultRefreshingImageStateTextColor)                                                                  \
    X(DefaultStaticControlCaptionPlacement)                                                                  \
    X(DefaultDeviceControlCaptionPlacement)                                                                  \
    X(DefaultVariableControlCaptionPlacement)                                                                \
    X(DefaultRefreshingImageCaptionPlacement)                                                                \
    X(DefaultStaticControlCaptionFont)                                                                       \
    X(DefaultDeviceControlCaptionFont)                                                                       \
    X(DefaultVariableControlCaptionFont)                                                                     \
    X(DefaultRefreshingImageCaptionFont)                                                                     \
    X(DefaultStaticControlCaptionPointSize)                                                                  \
    X(DefaultDeviceControlCaptionPointSize)                                                                  \
    X(DefaultVariableControlCaptionPointSize)                                                                \
    X(DefaultRefreshingImageCaptionPointSize)                                                                \
    X(DefaultStaticControlCaptionColor)                                                                      \
    X(DefaultDeviceControlCaptionColor)                                                                      \
    X(DefaultVariableControlCaptionColor)                                                                    \
    X(DefaultRefreshingImageCaptionColor)                                                                    \
    X(DefaultStaticControlImage)                                                                             \
    X(DefaultDeviceControlImage)                                                                             \
    X(DefaultVariableControlImage)                                                                           \
    X(DefaultRefreshingImageURL)                                                                             \
    /* thermostat set points */                                                                              \
    X(DefaultSetpointCool)                                                                                   \
    X(DefaultSetpointHeat)                                                                                   \
    X(DefaultSetpointDelta)

// ---- server preferences ------------------------------------------------------------

#define ORVANE_SERVER_PREF_KEYS(X)                                                                           \
    /* interfaces */                                                                                         \
    X(InsteonX10IsEnabled)                                                                                   \
    X(InsteonX10InterfaceType)                                                                               \
    X(InsteonX10PortName)                                                                                    \
    X(X10RFIsEnabled)                                                                                        \
    X(X10RFInterfaceType)                                                                                    \
    X(X10RFPortName)                                                                                         \
    X(X10CoalesceFunctions)                                                                                  \
    X(ShowLLIO)                                                                                              \
    /* INSTEON interface options */                                                                          \
    X(AutoUploadLogic)                                                                                       \
    X(PowerLincV2)                                                                                           \
    X(BypassSaladSync)                                                                                       \
    X(DisableInterfaceDstCalcs)                                                                              \
    X(ReportErrorOnAllNaks)                                                                                  \
    X(ForceGroupCleanupMessages)                                                                             \
    X(ForcePeekPokeLinking)                                                                                  \
    X(AdditionalCommandDelay)                                                                                \
    X(AllowOldFirmware)                                                                                      \
    /* X10 power-line interface options */                                                                   \
    X(X10LynXPLC)                                                                                            \
    X(TransmitterPower)                                                                                      \
    X(ReceiverSensitivity)                                                                                   \
    X(Transmit3phases)                                                                                       \
    /* X10 RF interface options */                                                                           \
    X(RFOptions)                                                                                             \
    X(Enabled)                                                                                               \
    X(HouseCodeMap)                                                                                          \
    X(Retransmit)                                                                                            \
    X(LogCorruptCommands)                                                                                    \
    /* INSTEON debug window */                                                                               \
    X(InsteonDefaultDestAddr)                                                                                \
    X(InsteonDefaultMemAddr)                                                                                 \
    X(InsteonDefaultPeekCount)                                                                               \
    X(InsteonDefaultRawCmd1)                                                                                 \
    X(InsteonDefaultRawCmd2)                                                                                 \
    X(InsteonDefaultRawExtendedData)                                                                         \
    X(InsteonDefaultTargetRemote)                                                                            \
    /* general */                                                                                            \
    X(NestedActionLimit)                                                                                     \
    X(MaxNumLogFiles)                                                                                        \
    /* e-mail */                                                                                             \
    X(CheckEmail)                                                                                            \
    X(CheckEmailInterval)                                                                                    \
    X(DeleteEmailIfTrigger)                                                                                  \
    X(DeleteAllEmails)                                                                                       \
    X(EmailSmtpServer)                                                                                       \
    X(EmailSmtpPortNum)                                                                                      \
    X(EmailSmtpUseSSL)                                                                                       \
    X(EmailSmtpUser)                                                                                         \
    X(EmailSmtpPassword)                                                                                     \
    X(CustomReplyTo)                                                                                         \
    X(EmailPopServer)                                                                                        \
    X(EmailPopPortNum)                                                                                       \
    X(EmailPopUseSSL)                                                                                        \
    X(EmailPopUser)                                                                                          \
    X(EmailPopPassword)                                                                                      \
    /* location for sunrise and sunset */                                                                    \
    X(OverrideSystemLocation)                                                                                \
    X(CustomLongitude)                                                                                       \
    X(CustomLatitude)                                                                                        \
    /* update check */                                                                                       \
    X(AutoCheckForServerUpdates)                                                                             \
    X(AutoCheckIncludesBetas)                                                                                \
    X(UpdateCheckIncludesSystemInformation)                                                                  \
    /* plugins */                                                                                            \
    X(EnableDebuggingUI)                                                                                     \
    X(PluginDebugMode)                                                                                       \
    X(PluginInfo)

// ---- string-table keys -------------------------------------------------------------

#define ORVANE_STRING_KEYS(X)                                                                                \
    /* alert timer and server status */                                                                      \
    X(ProgressCancelHidden)                                                                                  \
    X(AlertDeviceChanged)                                                                                    \
    X(AlertPowerLincChanged)                                                                                 \
    X(ErrUnableToLoadDbFile)                                                                                 \
    X(ErrSyncFailed)                                                                                         \
    X(ErrConvertedDbNotSaved)                                                                                \
    X(ErrNoActiveInterfaces)                                                                                 \
    X(DownloadURL)                                                                                           \
    X(UpdateCheckBetaMsgText)                                                                                \
    X(UpdateCheckReleaseMsgText)                                                                             \
    X(UpdateCheckInfoText)                                                                                   \
    X(UpdateCheckInfoBetaText)                                                                               \
    X(UpdateCheckDownloadButtonText)                                                                         \
    X(UpdateCheckCancelButtonText)                                                                           \
    /* application core and broadcast handlers */                                                            \
    X(VersionText)                                                                                           \
    X(ErrClientVersNotInSync)                                                                                \
    X(ErrIPMismatch)                                                                                         \
    X(ErrUserMismatch)                                                                                       \
    X(ErrClientsMaxed)                                                                                       \
    X(ErrRestrictedToLocal)                                                                                  \
    /* file choosers and database files */                                                                   \
    X(DefaultDbName)                                                                                         \
    X(ErrDbFileUnableToSave)                                                                                 \
    X(ChooseDbFile)                                                                                          \
    X(DesignateDbFile)                                                                                       \
    X(CreateDb)                                                                                              \
    X(ChooseScriptFile)                                                                                      \
    /* local server control */                                                                               \
    X(ErrRestrictedToAdmin)                                                                                  \
    X(ErrServerPortBlocked)                                                                                  \
    X(ErrHttpServerPortBlocked)                                                                              \
    X(ErrFailedToStartServer)                                                                                \
    X(ErrFailedToStopServer)                                                                                 \
    X(ErrServerNotStoppable)                                                                                 \
    /* connection and preferences */                                                                         \
    X(ErrRemoteAccessDisabled)                                                                               \
    X(ErrPrefsFileCorrupt)                                                                                   \
    X(ErrClientSettingsFileCorrupt)                                                                          \
    X(ErrSettingsValueUnreadable)                                                                            \
    X(ErrPrefsValueUnreadable)                                                                               \
    X(ErrPluginSupportURLNotWeb)                                                                             \
    X(ErrAdminPasswordEmpty)                                                                                 \
    X(ErrPortOutOfRange)                                                                                     \
    /* application shell and windows */                                                                      \
    X(ErrNeedUniqueVarName)                                                                                  \
    X(WarnCannotDupDeviceGroups)                                                                             \
    X(WarnAuthenIsOff)                                                                                       \
    X(WarnCorvoOnAuthenIsOff)                                                                                \
    X(WarnCorvoOnAuthenIsOff_sub)                                                                            \
    X(PasswordFailedText)                                                                                    \
    X(NeedPasswordText)                                                                                      \
    X(StartServerControlText)                                                                                \
    X(RestartServerControlText)                                                                              \
    X(ConnState_WaitingForUser)                                                                              \
    X(ConnState_Connecting)                                                                                  \
    X(ConnState_ConnectionClosed)                                                                            \
    X(ConnState_FailedToConnect)                                                                             \
    X(ConnState_LostHeartbeat)                                                                               \
    X(ConnState_LostConnection)                                                                              \
    X(MenuItem_InsteonX10InterfaceEnabled)                                                                   \
    X(MenuItem_InsteonX10InterfaceDisabled)                                                                  \
    X(MenuItem_X10RFInterfaceEnabled)                                                                        \
    X(MenuItem_X10RFInterfaceDisabled)                                                                       \
    X(UpdateCheckNoUpdateMsgText)                                                                            \
    X(UpdateCheckNoUpdateInfoText)                                                                           \
    X(UpdateCheckNoUpdateButtonText)                                                                         \
    X(SupportForumURL)                                                                                       \
    X(WikiLandingURL)                                                                                        \
    X(ScriptLibraryURL)                                                                                      \
    X(PluginListURL)                                                                                         \
    X(DeviceListURL)                                                                                         \
    X(PurchaseHardwareURL)                                                                                   \
    X(WebControlPagesURL)                                                                                    \
    X(WebDevicesPageURL)                                                                                     \
    X(WebActionsPageURL)                                                                                     \
    X(WebVariablesPageURL)                                                                                   \
    /* database browser views */                                                                             \
    X(DocsURL)                                                                                               \
    X(WebControlPageNameURL)                                                                                 \
    /* device and interface tools */                                                                         \
    X(ErrCannotChangeMultiDeviceGroup)                                                                       \
    X(ErrNeedUniqueDevName)                                                                                  \
    X(ErrLinkingFailed)                                                                                      \
    X(ErrSerialPortCollision)                                                                                \
    X(ErrLinkManagementIncompatible)                                                                         \
    X(ErrAnalogTripPointsInvalid)                                                                            \
    X(ErrSensorTripPointsInvalid)                                                                            \
    X(ErrI2CSRequiresExtendedMsgs)                                                                           \
    X(WarnSaveLinkChanges)                                                                                   \
    X(WarnEmailDeleteIfTrigger)                                                                              \
    X(WarnEmailDeleteAll)                                                                                    \
    X(FTDIURL)                                                                                               \
    X(I2CSFirmwareInfoURL)                                                                                   \
    /* event and action editors */                                                                           \
    X(ErrNeedUniqueActionGroupName)                                                                          \
    X(ErrNeedUniqueTriggerName)                                                                              \
    X(ErrNeedUniqueScheduleName)                                                                             \
    X(ErrScheduleStartDateInvalid)                                                                           \
    X(ErrScheduleEndDateInvalid)                                                                             \
    X(ErrScheduleNoDayChosen)                                                                                \
    X(AutoEnableCheckboxText)                                                                                \
    X(AutoDisableCheckboxText)                                                                               \
    X(AutoOffCheckboxText)                                                                                   \
    X(AutoOnCheckboxText)                                                                                    \
    X(AtSunriseControlText)                                                                                  \
    X(AtSunsetControlText)                                                                                   \
    X(MinsBeforeSunriseControlText)                                                                          \
    X(MinsBeforeSunsetControlText)                                                                           \
    X(MinsAfterSunriseControlText)                                                                           \
    X(MinsAfterSunsetControlText)                                                                            \
    X(MenuItem_DeviceStateChanged)                                                                           \
    X(MenuItem_VariableChanged)                                                                              \
    X(MenuItem_OrvaneServerStartup)                                                                          \
    X(MenuItem_PowerFailure)                                                                                 \
    X(MenuItem_InterfaceConnectionInitialized)                                                               \
    X(MenuItem_InterfaceConnectionFailure)                                                                   \
    X(MenuItem_EmailReceived)                                                                                \
    X(MenuItem_InsteonCommandReceived)                                                                       \
    X(MenuItem_X10CommandReceived)                                                                           \
    X(MenuItem_CommandReceived)                                                                              \
    X(MenuItem_EventSuffix)                                                                                  \
    X(RuleCriterion_Any)                                                                                     \
    X(RuleCriterion_All)                                                                                     \
    X(RuleCriterion_None)                                                                                    \
    X(RuleCriterion_CompoundSuffix)                                                                          \
    X(RuleCriterion_IfDark)                                                                                  \
    X(RuleCriterion_IfDaylight)                                                                              \
    X(RuleCriterion_IfTime)                                                                                  \
    X(RuleCriterion_IfDate)                                                                                  \
    X(RuleCriterion_IfVariable)                                                                              \
    X(RuleCriterion_IfDevice)                                                                                \
    X(RuleCriterion_IsTrue)                                                                                  \
    X(RuleCriterion_IsFalse)                                                                                 \
    X(RuleCriterion_IsEqual)                                                                                 \
    X(RuleCriterion_IsNotEqual)                                                                              \
    X(RuleCriterion_Contains)                                                                                \
    X(RuleCriterion_DoesNotContain)                                                                          \
    X(RuleCriterion_IsGreaterThan)                                                                           \
    X(RuleCriterion_IsLessThan)                                                                              \
    X(RuleCriterion_IsBetween)                                                                               \
    X(RuleCriterion_IsNotBetween)                                                                            \
    X(RuleCriterion_And)                                                                                     \
    X(RuleCriterion_Value)                                                                                   \
    X(RuleCriterion_Variable)                                                                                \
    X(RuleCriterion_RhsTimePicker)                                                                           \
    X(RuleCriterion_LhsVariableList)                                                                         \
    X(RuleCriterion_StateType)                                                                               \
    X(RuleCriterion_IsOn)                                                                                    \
    X(RuleCriterion_IsOff)                                                                                   \
    X(RuleCriterion_IsOne)                                                                                   \
    X(RuleCriterion_IsZero)                                                                                  \
    X(RuleCriterion_IsYes)                                                                                   \
    X(RuleCriterion_IsNo)                                                                                    \
    /* control pages */                                                                                      \
    X(ErrNeedUniqueControlPageName)                                                                          \
    X(ErrOnlyOneStatusControlPerControlPage)

// Pastes prefix and key into one identifier and quotes the key alone, so the prefix never gets
// into the stored text: kPref with MainWindowPos2 gives kPrefMainWindowPos2 holding
// "MainWindowPos2". A key must therefore be made of characters that are legal in an identifier; a
// dot, a hyphen or a space would break the paste. The keyword inline makes the array one object
// across all source files that include this header. Its size counts the closing null, so
// sizeof(kPrefMainWindowPos2) is 15 for 14 letters and digits. Comparing two of these constants
// with == compares addresses, not text.
#define ORVANE_DECLARE_KEY_(prefix, key) inline constexpr char prefix##key[] = #key;
// Fixes the prefix, because a list hands its macro one argument, the key, while the declaring
// macro needs two. The key goes through this extra layer as an ordinary argument, so the
// preprocessor expands it first if some included header has defined a macro of that very name;
// both the constant's name and its text would then change. ORVANE_KEY_TEXT_ in Keys.cpp quotes the
// key directly and would keep the listed spelling, so constant and vector would differ. Give a new
// key a name that is not a macro anywhere this header is included.
#define ORVANE_DECLARE_PREF_KEY_(key) ORVANE_DECLARE_KEY_(kPref, key)
// The separate prefix lets a server preference share its spelling with a client preference or a
// string-table key: the constants would be kSrvPrefX10RFOptions and kPrefX10RFOptions, say, with
// equal texts and no clash. The prefix is also the only mark of which store a constant belongs to.
// All of them are plain character arrays, so the compiler accepts a server key where a client key
// is meant, and the text reaches the wrong store unnoticed. CheckEmail, for example, becomes
// kSrvPrefCheckEmail holding "CheckEmail".
#define ORVANE_DECLARE_SRV_PREF_KEY_(key) ORVANE_DECLARE_KEY_(kSrvPref, key)
// Underscores inside a key are kept in both name and text: MenuItem_PowerFailure becomes
// kStrMenuItem_PowerFailure holding "MenuItem_PowerFailure". This prefix is shared with the three
// suffix constants declared further down, so the string-table list must not gain a key called
// SubSuffix, ButtonSuffix or FlagsSuffix; its constant would be a second definition of
// kStrSubSuffix, kStrButtonSuffix or kStrFlagsSuffix and would not compile.
#define ORVANE_DECLARE_STR_KEY_(key) ORVANE_DECLARE_KEY_(kStr, key)

// The helper macros are looked up here, where the lists are expanded, not where the lists are
// defined, so they must be defined above and may be undefined only after these three lines. No
// semicolons follow, as each declaration brings its own. A key entered twice in one list defines
// its constant twice and stops the build, which also keeps the vectors free of duplicates. When
// adding an entry, end every line of the list but the last with a backslash, and keep notes inside
// a list in block comments: a line comment would swallow the joined lines after it.
ORVANE_CLIENT_PREF_KEYS(ORVANE_DECLARE_PREF_KEY_)
ORVANE_SERVER_PREF_KEYS(ORVANE_DECLARE_SRV_PREF_KEY_)
ORVANE_STRING_KEYS(ORVANE_DECLARE_STR_KEY_)

#undef ORVANE_DECLARE_STR_KEY_
#undef ORVANE_DECLARE_SRV_PREF_KEY_
#undef ORVANE_DECLARE_PREF_KEY_
#undef ORVANE_DECLARE_KEY_

// The companions of a string-table key.
inline constexpr char kStrSubSuffix[] = "_sub";
// Joined to a key by StrKeyButton, so "WarnSaveLinkChanges" leads to "WarnSaveLinkChanges_button".
// The suffix is part of the key under which the text is stored: changing it here without renaming
// the entries in the string table would make the lookups ask for keys that are not there. The same
// holds for the other two suffixes. For "_sub" there is one more place to change, since
// WarnCorvoOnAuthenIsOff_sub is written out in full in the string-table list and does not follow
// the constant.
inline constexpr char kStrButtonSuffix[] = "_button";
// Unlike the texts under the other two suffixes, a text under this one is not meant for the user's
// eyes: it holds the control words spelled below. It must therefore stay as it is when the visible
// texts of the table are reworded or translated.
inline constexpr char kStrFlagsSuffix[] = "_flags";
// The words of a "_flags" text.
inline constexpr char kAlertFlagWaitUntilAppEnabled[] = "waitUntilAppEnabled";
// The word has to match the string table's text letter for letter, capitals included, so a change
// of spelling here needs the same change there. Neither of the two words contains the other,
// although both begin with "waitUntil"; keep that true for a further word, so that a search for
// one word in a text cannot hit another by accident.
inline constexpr char kAlertFlagWaitUntilNoModals[] = "waitUntilNoModals";

// Derives the key of an alert's information text, so that StrKeySub(kStrErrNeedUniqueDevName)
// gives "ErrNeedUniqueDevName_sub". Pass the key's text or its constant, not the constant's name:
// the kStr prefix is no part of a key. Nothing is looked up, so a result does not show that the
// table has such an entry. For WarnCorvoOnAuthenIsOff the result equals
// kStrWarnCorvoOnAuthenIsOff_sub, the one companion that the list spells out itself. The function
// is inline because it is defined in a header that several source files include.
inline CCString StrKeySub(const CCString& key)
{
    // Wrapping the suffix makes both operands CCStrings, so the line relies on joining two strings
    // and on no overload for character arrays. Two bare arrays could not be added at all, which is
    // why the key is taken as a CCString too and a constant is converted on the way in.
    return key + CCString(kStrSubSuffix);
}
// Derives the key for the title of an alert's first button: StrKeyButton(kStrWarnSaveLinkChanges)
// gives "WarnSaveLinkChanges_button". It expects the alert's own key, not another companion. The
// suffix is added without a check, so passing the result of StrKeySub would give
// "WarnSaveLinkChanges_sub_button", a key that follows no rule of the table. An empty key is not
// refused either and gives just "_button".
inline CCString StrKeyButton(const CCString& key)
{
    // The result is a new string returned by value, and the caller's key is left as it was. That
    // makes it fine to pass a constant: the CCString made from it for the call may vanish
    // afterwards, since the result does not refer to it. A caller that keeps the result should
    // hold it as a value as well, not as a pointer into a temporary.
    return key + CCString(kStrButtonSuffix);
}
// Derives the key under which an alert's queue words are stored: StrKeyFlags(kStrErrSyncFailed)
// gives "ErrSyncFailed_flags". What comes back is the key and not the words; the caller still has
// to fetch the text from the string table and look in it for the two kAlertFlag constants. This
// kind of companion appears nowhere in the string-table list, so it has no constant and this
// function is the way to name it.
inline CCString StrKeyFlags(const CCString& key)
{
    // The suffix goes last, behind the unchanged key, so that a companion begins with the key of
    // its alert and sorts beside it in an alphabetical listing of the table. The leading
    // underscore comes with the constant; adding another here would give "ErrSyncFailed__flags",
    // which names a different entry.
    return key + CCString(kStrFlagsSuffix);
}

// Every key of each list above, in list order (made once, never destroyed).
const std::vector<CCString>& GetClientPrefKeys();
// Gives the bare texts without kSrvPref, from "InsteonX10IsEnabled" to "PluginInfo". Only names
// are held, so EmailSmtpPassword appears as a key and never with its value. Each call returns a
// reference to the same constant vector, which callers may keep but must not delete. The vector is
// a static local of the function, so the first call builds it even if that call comes from another
// file's static initialiser, and first calls from several threads at once still build it only
// once. A new entry in the middle of the list shifts the ones after it, so find a key by its text,
// not by a remembered index.
const std::vector<CCString>& GetServerPrefKeys();
// Holds what the list spells, from "ProgressCancelHidden" to
// "ErrOnlyOneStatusControlPerControlPage", and so not the companions, apart from the listed
// WarnCorvoOnAuthenIsOff_sub. Code that compares this vector with a string table has to allow for
// the rest: an entry such as "ErrSyncFailed_sub" is absent here although it follows the rules, and
// can be recognised by building it from its base key with StrKeySub, StrKeyButton or StrKeyFlags.
// Doing so for every element also yields names like "WarnCorvoOnAuthenIsOff_sub_sub", which come
// from the listed companion and mean nothing.
const std::vector<CCString>& GetStringTableKeys();
