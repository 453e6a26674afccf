/*
 * Shows a sheet over a time and date editor in which the user adjusts a sunrise or sunset time.
 * The input fields are bound to keys of the editor, so a change reaches the editor at once, and OK
 * and Cancel call the editor's own methods. Begin takes a copy of the editor's sun settings, which
 * HasUnsavedEdits compares with the current ones until the sheet finishes. The preview text is the
 * sheet's own key, filled when the server answers requestPreview.
 */
#include "ui/editors/SunDetailsSheet.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "platform/StringBridge.h"
#include "ui/editors/TimeDateDialogController.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/WindowRegistry.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kPreviewTimeoutSec = 20;

} // namespace

// Ties a picker to a key that holds seconds since midnight: 23400 shows as 06:30, and picking
// 06:30 stores 23400.
void BindTimeOfDay(CBindings& bindings, QTimeEdit* picker, const SBoundKey& key)
{
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    bindings.BindValue(key, [picker](const QVariant& value) {
        // Without the blocker, showing a value would emit timeChanged and write it straight back
        // to the key.
        const QSignalBlocker quiet(picker);
        const qlonglong seconds = value.toLongLong();
        // Anything outside 0 to 86399 shows as 00:00. As signals are blocked, the stored value
        // stays as it is until the user picks a time.
        picker->setTime(QTime(0, 0).addSecs(static_cast<int>(seconds >= 0 && seconds < 86400 ? seconds : 0)));
    });
    // A key without a setter is only displayed.
    if (key.set) {
        QObject::connect(picker, &QTimeEdit::timeChanged, picker, [set = key.set](const QTime& time) {
            set(QVariant(static_cast<qlonglong>(QTime(0, 0).secsTo(time))));
        });
    }
}

SunDetailsSheet::SunDetailsSheet(TimeDateDialogController& editor)
    : mEditor(editor)
{
    // Defined before _Build, which binds a label to this key.
    DefineKey("previewStr", [this] { return QVariant(mPreviewStr); });
    _Build();
    // The sheet blocks only its editor: Quit stays within reach and must
    // count its edits.
    RegisterUnnamedWindowController(this);
    BindToConnection();
    // Closed by its editor when the connection ended: its edits are told all
    // the same. Connected before any completion, which ends the showing.
    // The sheet is only hidden until shown again: whatever ended it, its
    // fields keep no text of their own (a refused one, say), which would
    // count as an edit.
    connect(dialog(), &QDialog::finished, this, [this] {
        // Runs while mShowing is still true: once it is cleared, HasUnsavedEdits answers false
        // whatever was edited.
        if (!IsReleased() && !IsBoundConnectionCurrent())
            NoteEditsDiscardedByConnection(*this);
        mShowing = false;
        Bindings().Refresh();
    });
}

SunDetailsSheet::~SunDetailsSheet() = default;

void SunDetailsSheet::Begin(QWidget* parentWindow, std::function<void(bool accepted)> completion)
{
    // Both are set before the sheet opens, so a question about unsaved edits is answered correctly
    // from the first moment it is up.
    mOpened = mEditor.sunSheet();
    mShowing = true;
    beginSheet(parentWindow, std::move(completion));
}

bool SunDetailsSheet::HasUnsavedEdits() const
{
    if (!mShowing || IsReleased())
        return false;
    // Compares whole states, so no field has to record its own changes.
    return mEditor.sunSheet() != mOpened;
}

void SunDetailsSheet::SaveEdits()
{
    // A save asked for from outside takes the same path as the OK button.
    mEditor.okCustomizeSunDetailsHit();
}

void SunDetailsSheet::ConnectionEnded()
{
    // Ends the sheet as Cancel does; the finished handler set up in the constructor then deals
    // with the edits.
    mEditor.cancelCustomizeSunDetailsHit();
}

// Makes a binding key that reads and writes through the editor. The closures copy the key text and
// the editor pointer, because they outlive this call and the string it was given; the editor must
// therefore outlive the bindings.
SBoundKey SunDetailsSheet::_EditorKey(const std::string& key)
{
    TimeDateDialogController* editor = &mEditor;
    return MakeKey(
        mEditor, key, [editor, key] { return editor->ValueForKey(key); },
        [editor, key](const QVariant& value) { editor->SetValueForKey(key, value); });
}

void SunDetailsSheet::_Build()
{
    QDialog* sheet = CreateDialogWindow(QStringLiteral("SunDetailsSheet"));
    sheet->setWindowTitle(QStringLiteral("Sunrise and Sunset Details"));
    auto* column = new QVBoxLayout(sheet);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    const auto minutesField = [&](const char* name, const char* key) {
        auto* field = new QLineEdit(sheet);
        field->setObjectName(QString::fromLatin1(name));
        field->setMaximumWidth(70);
        // The field owns its formatter through Qt's parent relation, so neither needs deleting
        // here. Both minute fields accept whole numbers from 0 up to the shared limit.
        auto* formatter = new NumFormatter(field);
        formatter->setForceIntegersOnly();
        formatter->setForcePositiveOnly();
        formatter->setMinimum(0);
        formatter->setMaximum(static_cast<double>(timedate::kMaxSunOffsetMinutes));
        Bindings().BindText(field, _EditorKey(key), formatter);
        return field;
    };
    // All the radio buttons have the sheet as parent, where Qt's automatic exclusion would switch
    // siblings off by itself, beside the editor's rule.
    const auto choice = [&](const char* name, const char* key) {
        auto* button = new QRadioButton(sheet);
        button->setObjectName(QString::fromLatin1(name));
        // The three choices are keys of their own; the editor keeps one on.
        button->setAutoExclusive(false);
        Bindings().BindCheck(button, _EditorKey(key));
        return button;
    };
    const auto label = [&](const char* key) {
        auto* text = new QLabel(sheet);
        Bindings().BindText(text, _EditorKey(key));
        return text;
    };

    QRadioButton* at = choice("usesAtSunEvent", "usesAtSunEvent");
    Bindings().BindTitle(at, _EditorKey("atSunEventStr"));
    grid->addWidget(at, 0, 0, 1, 3);

    QRadioButton* before = choice("usesBeforeSunEvent", "usesBeforeSunEvent");
    QLineEdit* beforeField = minutesField("beforeSunsetEditField", "beforeSunEventDeltaValue");
    QLabel* beforeText = label("minBeforeSunEventStr");
    // The button has no title, as its wording stands in the label behind the minutes field, so
    // assistive tools need a name of their own for it.
    before->setAccessibleName(QStringLiteral("Before the event"));
    beforeField->setAccessibleName(QStringLiteral("Minutes before"));
    grid->addWidget(before, 1, 0);
    grid->addWidget(beforeField, 1, 1);
    grid->addWidget(beforeText, 1, 2);

    QRadioButton* after = choice("usesAfterSunEvent", "usesAfterSunEvent");
    QLineEdit* afterField = minutesField("afterSunsetEditField", "afterSunEventDeltaValue");
    QLabel* afterText = label("minAfterSunEventStr");
    after->setAccessibleName(QStringLiteral("After the event"));
    afterField->setAccessibleName(QStringLiteral("Minutes after"));
    grid->addWidget(after, 2, 0);
    grid->addWidget(afterField, 2, 1);
    grid->addWidget(afterText, 2, 2);

    // Adds one limit row. The switch and the time are separate keys, and nothing here disables the
    // picker while its box is off.
    const auto cap = [&](int row, const char* title, const char* useKey, const char* timeKey) {
        auto* box = new QCheckBox(QString::fromLatin1(title), sheet);
        box->setObjectName(QString::fromLatin1(useKey));
        Bindings().BindCheck(box, _EditorKey(useKey));
        auto* picker = new QTimeEdit(sheet);
        picker->setObjectName(QString::fromLatin1(timeKey));
        picker->setAccessibleName(QString::fromLatin1(title));
        BindTimeOfDay(Bindings(), picker, _EditorKey(timeKey));
        grid->addWidget(box, row, 0, 1, 2);
        grid->addWidget(picker, row, 2);
    };
    cap(3, "But not earlier than", "usesStartCapTime", "startCapTimeValue");
    cap(4, "But not later than", "usesEndCapTime", "endCapTimeValue");

    auto* preview = new QLabel(sheet);
    preview->setObjectName(QStringLiteral("previewStr"));
    preview->setWordWrap(true);
    Bindings().BindText(preview, Key("previewStr"));
    column->addWidget(preview);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), sheet);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    TimeDateDialogController* editor = &mEditor;
    // The sheet is the context object, so the connection ends with it; the lambda itself needs
    // only the editor.
    connect(cancel, &QPushButton::clicked, this, [editor] { editor->cancelCustomizeSunDetailsHit(); });
    connect(ok, &QPushButton::clicked, this, [editor] { editor->okCustomizeSunDetailsHit(); });
}

void SunDetailsSheet::cancelHit()
{
    mEditor.cancelCustomizeSunDetailsHit();
}

void SunDetailsSheet::requestPreview()
{
    if (!CAppCore::GetInstance())
        return;
    // Numbers the requests so that only the latest may set the text: if a second call makes the
    // counter 2, a late answer to request 1 is dropped.
    const unsigned generation = ++mPreviewGeneration;
    QPointer<SunDetailsSheet> self(this);
    try {
        CAppCore::SendRequestAsync(CCString("GetTimeSettings"), CXmlContainer(CXmlDict(CCString("Data"))),
            kPreviewTimeoutSec, [self, generation](const CXmlContainer& reply, const CCError* error) {
                // The null test has to come first, as the sheet may have been deleted while the
                // request was out.
                if (!self || self->IsReleased() || generation != self->mPreviewGeneration)
                    return;
                // Stays empty after an error or a reply that is no dictionary, which clears an
                // older preview instead of leaving it on show.
                QString text;
                if (!error && reply.IsDict())
                    text = PreviewText(reply.GetDict());
                self->SetStored(self->mPreviewStr, text, "previewStr");
            });
    } catch (...) {
        LogCurrentException(CCString("requestPreview"));
    }
}

QString SunDetailsSheet::PreviewText(const CXmlDict& settings)
{
    const CTimeMgr* clock = CAppCore::GetTimeMgr();
    // Without a clock or either coordinate there is no sentence to build, and the preview stays
    // blank.
    if (!clock || !settings.HasKey(CCString("Latitude")) || !settings.HasKey(CCString("Longitude")))
        return QString();
    try {
        const QString where = ToQString(LatitudeText(settings.Get("Latitude").GetDouble())) + QStringLiteral(", ")
            + ToQString(LongitudeText(settings.Get("Longitude").GetDouble()));
        const auto at = [&](const char* key) {
            return ToQString(clock->TimeText(settings.Get(key).GetULong()));
        };
        // Passing all three texts in one arg call replaces the markers together, so a percent sign
        // inside one of them is not taken for a marker.
        return QStringLiteral("The server's next sunrise is at %1 and its next sunset at %2 (%3).")
            .arg(at("NextSunrise"), at("NextSunset"), where);
    } catch (...) {
        // A value that cannot be read gives an empty preview, not half a sentence.
        return QString();
    }
}
