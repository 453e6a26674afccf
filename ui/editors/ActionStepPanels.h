#pragma once

// The single-step view of the action group editor: one panel per kind of
// step, chosen by the step model's panel identifier, every control bound to
// a key of the model (ActionStepPanelModel). The element pop-ups are filled
// from the browser's lists, filtered for the step's kind; an element the
// step names that the list lacks, or that the filter hides, stays selected
// behind a disabled "missing" item, so that showing a step never changes it.
// Keys the model does not answer leave their controls hidden. A view not yet
// shown makes only the panel of the step it shows; the others are made when
// it is first shown.
//
// The panels may go before their widgets (a modal editor released while its
// window still stands): every connection they make has their own context
// object, and going they close the type menu and any open pop-up.
//
// Main thread only.

#include "ui/editors/ActionTypeMenu.h"
#include "ui/kit/Bindings.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ActionGroupController;
class ActionStepPanelModel;
class CActionTypeMenu;
class CActionTypeMenuButton;
class CActionTypeMenuItem;
class CActionWrapper;
class CPlainTextScriptView;
class CScriptStepEditing;
class DeviceElem;
class IActionStepHost;
class QComboBox;
class QFormLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QWidget;

// Which of the browser's lists an element pop-up offers.
enum class EStepList { kDevices, kVariables, kActionGroups, kSchedules, kTriggers };

class CActionStepPanels
{
public:
    CActionStepPanels(ActionGroupController& editor, IActionStepHost& host);
    ~CActionStepPanels();
    CActionStepPanels(const CActionStepPanels&) = delete;
    CActionStepPanels& operator=(const CActionStepPanels&) = delete;

    // The view, made on the first call.
    QWidget* widget(QWidget* parent);
    // The step to show; null: none (the list view).
    void setStep(CActionWrapper* step);
    CActionWrapper* step() const { return mStep; }
    ActionStepPanelModel& model() { return *mModel; }
    // The action type menu: its tree (built when the editor opens) and its button.
    CActionTypeMenu& typeMenu() { return *mTypeMenu; }
    CActionTypeMenuButton* typeButton() const { return mTypeButton; }
    // The script panel's requests to the server (compile, run, linked files);
    // null until a script step has shown.
    CScriptStepEditing* scriptEditing() const { return mScriptEditing.get(); }
    // What choosing an item of the type menu does.
    void typeMenuChangedByUser(const CActionTypeMenuItem* item);
    // The panel shown: the model's panel identifier.
    QString currentPanelIdentifier() const;
    QWidget* currentPanel() const;
    // Makes the panel of the step's kind, if not yet made, without showing it.
    void buildShownPanel();
    // Writes pending edits; false when a field does not parse.
    bool commitEditing();
    bool holdsUncommittedText() const { return mBindings.HoldsUncommittedText(); }
    // What the controls do not write at once, written on OK.
    void updateElemFromUI();
    // Scene names typed in the panel, sent once the editor's save succeeded.
    void saveSceneNames();

    // ---- what the editor's refreshers fill ----------------------------------------------------
    // The element pop-ups of the shown panel, filtered for the step.
    void refillElementPopUps(EStepList list);
    void fillKeypadButtonsPopUp();
    void fillSprinklerZoneNamesPopUp();
    void fillOutputIndicesPopUp();
    void focusFirstZoneDuration();
    // The devices the plugin offers to the current plugin step (the model's
    // list), with the step's device chosen.
    void fillPluginActionDevicesPopUp(const QVariantList& devices);

    // The IDs and names a pop-up offers for the current step, in order.
    std::vector<std::pair<std::uint64_t, QString>> offeredElements(EStepList list) const;
    QComboBox* popUpForKey(const std::string& key) const;
    // The script source's context menu: the text commands, then the command
    // that opens the editor of the element whose ID is selected (tag 1501).
    // The caller owns it; null before the script panel is made.
    QMenu* makeScriptContextMenu(QWidget* parent) const;
    // The INSTEON scene panel's group pop-up, responder table and link editor button.
    QComboBox* insteonGroupPopUp() const { return mInsteonGroupPopUp; }
    QTableView* responderTable() const { return mResponderTable; }
    QPushButton* editGroupSceneButton() const { return mEditGroupSceneButton; }

private:
    struct SElementPopUp
    {
        QComboBox* combo = nullptr;
        std::string key;
        EStepList list = EStepList::kDevices;
        QWidget* panel = nullptr;
    };
    struct SBuilder;

    // The panel of that identifier, made when first asked for; null for an
    // identifier without a panel.
    QWidget* _Panel(const QString& identifier);
    void _BuildPanel(const QString& identifier);
    void _FillElementPopUp(const SElementPopUp& popUp);
    void _ShowPanel();
    // The type menu marks the step's kind, or shows it missing.
    void _SelectTypeItem();
    // The plugin action's settings, 0.1 s from now, while this step still shows.
    void _EditPluginSettingsLater();

    ActionGroupController& mEditor;
    IActionStepHost& mHost;
    // The context of every connection and delayed call that reaches these panels.
    std::unique_ptr<QObject> mContext = std::make_unique<QObject>();
    std::unique_ptr<ActionStepPanelModel> mModel;
    CActionWrapper* mStep = nullptr;
    CBindings mBindings;
    CObservation mDescriptionWatch;
    QPointer<QWidget> mView;
    QPointer<QObject> mPrebuild; // makes the other panels when the view is first shown
    QStackedWidget* mStack = nullptr;
    std::unique_ptr<CActionTypeMenu> mTypeMenu;
    QPointer<CActionTypeMenuButton> mTypeButton;
    std::map<QString, QWidget*> mPanels; // by panel identifier
    QWidget* mEmptyPanel = nullptr;
    std::vector<SElementPopUp> mElementPopUps;
    QComboBox* mKeypadPopUp = nullptr;
    QComboBox* mZonePopUp = nullptr;
    QComboBox* mOutputPopUp = nullptr;
    QComboBox* mPluginDevicePopUp = nullptr;
    QWidget* mFirstZoneField = nullptr;
    QComboBox* mInsteonGroupPopUp = nullptr;
    QTableView* mResponderTable = nullptr;
    QPushButton* mEditGroupSceneButton = nullptr;
    QPlainTextEdit* mScriptSource = nullptr;
    std::unique_ptr<CPlainTextScriptView> mScriptView;
    std::unique_ptr<CScriptStepEditing> mScriptEditing;
};
