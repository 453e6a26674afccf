// The gallery's condition editor: nested rules, and a script that was run.

#include "ui/gallery/Gallery.h"

#include "model/events/ConditionElem.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/kit/RuleEditorView.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Sets the type alone; the callers fill in the operator, the times or the list that goes with it.
CConditionElem Rule(int type)
{
    CConditionElem rule;
    rule.SetType(type);
    return rule;
}

// The editor in a tab-sized frame, as the trigger and schedule editors hold it.
QPixmap GrabEditor(CConditionElem& condition, const std::function<void(ConditionController&)>& prepare)
{
    // The frame is declared before the controller, so it is destroyed after it: the controller
    // works on this widget until its own end. The condition belongs to the caller and has to
    // outlive this call.
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("Conditions"));
    frame.resize(900, 420);
    // No variable holds the layout because the frame, as its parent, owns it.
    new QVBoxLayout(&frame);
    ConditionController editor(
        &condition, &frame, &frame, ConditionSnapshotsListingDevicesLater(), DatabaseDeviceSource());
    prepare(editor);
    // Whatever prepare started or rearranged gets 400 ms of event loop before the picture is
    // taken.
    CGallery::Settle(400);
    return CGallery::Grab(&frame);
}

} // namespace

// All of: after dark, between two times, and any of a variable or a device.
QPixmap ConditionEditorRules(CGallery&)
{
    CConditionElem time = Rule(CConditionElem::kType_Time);
    time.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Between);
    // Times count in seconds from midnight: 22 * 3600 = 79200 is 22:00 and 23400 is 06:30, so this
    // range runs over midnight.
    time.SetStartTimeDate(22 * 3600);
    time.SetEndTimeDate(6 * 3600 + 30 * 60);
    CConditionElem date = Rule(CConditionElem::kType_Date);
    date.SetTimeDateCompareOperator(CConditionElem::kTimeDate_NotBetween);
    // Dates count in seconds too: 5184000 is 60 days of 86400 and 9072000 is 105 days.
    date.SetStartTimeDate(5184000);
    date.SetEndTimeDate(9072000);
    CConditionList inner;
    inner.SetLogic(CConditionList::kLogic_Any);
    inner.AddCondition(Rule(CConditionElem::kType_Dark));
    CConditionElem nested = Rule(CConditionElem::kType_RuleList);
    nested.SetConditionList(inner);
    CConditionList outer;
    outer.SetLogic(CConditionList::kLogic_All);
    // The order of adding fixes the row numbers used below: the outer group is row 0, the time 1,
    // the nested group 2, its dark rule 3 and the date 4.
    outer.AddCondition(time);
    outer.AddCondition(nested);
    outer.AddCondition(date);
    CConditionElem condition = Rule(CConditionElem::kType_RuleList);
    condition.SetConditionList(outer);
    return GrabEditor(condition, [](ConditionController& editor) {
        // The nested group's dark rule becomes a variable rule and a device rule.
        CRuleEditorModel& model = editor.RuleModel();
        // Looks a rule kind up by its key and chooses it by its index in the list, so the order in
        // which the model offers the kinds does not matter. A kind that is not offered leaves the
        // row as it is.
        const auto chooseRoot = [&](int row, ERuleKey key) {
            const std::vector<TRuleCriterion> roots = model.Choices(row, 0);
            for (std::size_t i = 0; i < roots.size(); ++i)
                if (static_cast<const Criterion&>(*roots[i]).Key() == key)
                    model.Choose(row, 0, static_cast<int>(i));
        };
        chooseRoot(3, ERuleKey::kIfVariable);
        // AddRow answers the index of the new row, which is then turned into the device rule; row
        // 3 keeps the variable rule.
        const int device = model.AddRow(3, CRuleEditorModel::kSimpleRow);
        chooseRoot(device, ERuleKey::kIfDevice);
    });
}

// A script condition after a run that answered false.
QPixmap ConditionEditorScript(CGallery&)
{
    CConditionElem condition = Rule(CConditionElem::kType_Script);
    condition.SetScriptSource(CCString("-- the garage door is closed and nobody is home\n"
                                       "if value of variable \"occupied\" is \"false\" then\n"
                                       "    return false\n"
                                       "end if\n"
                                       "return true\n"));
    return GrabEditor(condition, [](ConditionController& editor) {
        // The editor settles before the run; the answer then has the 400 ms of GrabEditor to
        // arrive in.
        CGallery::Settle(300);
        editor.scriptRunHit();
    });
}

// Fifty rules of every simple kind, scrolled to the middle: the lines there
// are made as they come into sight.
QPixmap ConditionEditorManyRules(CGallery&)
{
    const std::vector<SRuleVariable> variables = ConditionSnapshotsFromDatabase().varArray;
    CConditionList list;
    list.SetLogic(CConditionList::kLogic_All);
    // The remainder by five picks the kind, so each of the first three cases gets ten rules and
    // the default gets the other twenty.
    for (int i = 0; i < 50; ++i) {
        CConditionElem rule;
        switch (i % 5) {
        // Here i is a multiple of five: 0, 10, 20 give daylight, 5, 15, 25 give dark.
        case 0: rule = Rule(i % 2 ? CConditionElem::kType_Dark : CConditionElem::kType_Daylight); break;
        case 1:
            rule = Rule(CConditionElem::kType_Time);
            rule.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Between);
            // The remainder by 24 keeps both hours within a day: i = 6 gives 6:00 to 9:00, i = 46
            // gives 22:00 to 1:00.
            rule.SetStartTimeDate(3600 * (i % 24));
            rule.SetEndTimeDate(3600 * ((i + 3) % 24));
            break;
        case 2:
            rule = Rule(CConditionElem::kType_Date);
            rule.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Equal);
            rule.SetStartTimeDate(86400 * (i % 300));
            break;
        default:
            // Without variables there is no id to aim at, and the remainder below would divide by
            // zero, so a dark rule takes the place.
            if (variables.empty()) {
                rule = Rule(CConditionElem::kType_Dark);
                break;
            }
            rule = Rule(CConditionElem::kType_Variable);
            // Wraps round when there are fewer variables than rules: with three of them, i = 8
            // takes index 2.
            rule.SetVarID(variables[static_cast<std::size_t>(i) % variables.size()].id);
            rule.SetVarState(CConditionElem::kCompare_Equal);
            rule.SetVarValue(CCString("on"));
            break;
        }
        list.AddCondition(rule);
    }
    CConditionElem condition = Rule(CConditionElem::kType_RuleList);
    condition.SetConditionList(list);

    return GrabEditor(condition, [](ConditionController& editor) {
        // The window is shown and settled first because the scroll bar has its maximum only once
        // the rows are laid out.
        editor.ruleEditor()->window()->show();
        CGallery::Settle(400);
        // A scroll area holds its content inside a viewport, hence the two parents; if the cast
        // fails the picture is taken unscrolled.
        if (auto* area = qobject_cast<QScrollArea*>(editor.ruleEditor()->parentWidget()->parentWidget()))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    });
}
