// The gallery's schedule editor: a time-of-day rule on weekdays, a sunset
// rule, a seasonal date rule with its end, and the sun details sheet.

#include "ui/gallery/Gallery.h"

#include "database/client/DatabaseClient.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/editors/TimeDateDialogController.h"

#include <QDialog>

namespace {

constexpr int kScheduleType = 2;

std::uint64_t ScheduleId(const char* name)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    return database ? database->LookupIDByName(kScheduleType, CCString(name), true) : 0;
}

// The editor of the demo's schedule, its picture taken after prepare.
QPixmap GrabSchedule(const char* name, const std::function<QPixmap(TimeDateDialogController&)>& grab)
{
    const std::uint64_t id = ScheduleId(name);
    if (id == 0)
        return QPixmap();
    try {
        TimeDateDialogController editor(id, CCString("Edit Schedule \"") + CCString(name) + CCString("\""), 0);
        const QPixmap picture = grab(editor);
        editor.releaseAll();
        return picture;
    } catch (...) {
        return QPixmap();
    }
}

QPixmap GrabWindow(TimeDateDialogController& editor)
{
    CGallery::Settle(200);
    return CGallery::Grab(editor.window());
}

} // namespace

QPixmap ScheduleEditorWeekdays(CGallery&)
{
    return GrabSchedule("Morning Lights", GrabWindow);
}

QPixmap ScheduleEditorSunrise(CGallery&)
{
    return GrabSchedule("Lights Off at Sunrise", GrabWindow);
}

QPixmap ScheduleEditorSeasonal(CGallery&)
{
    return GrabSchedule("Sprinklers Every Other Day", GrabWindow);
}

QPixmap ScheduleEditorWeekOfMonth(CGallery&)
{
    return GrabSchedule("Trash Night", GrabWindow);
}

// The Actions tab, with the embedded action group editor.
QPixmap ScheduleEditorActions(CGallery&)
{
    return GrabSchedule("Lights Off at Sunrise", [](TimeDateDialogController& editor) {
        editor.setCurrentTabIdentifier(QStringLiteral("2"));
        return GrabWindow(editor);
    });
}

QPixmap ScheduleSunDetailsSheet(CGallery&)
{
    return GrabSchedule("Porch Light at Sunset", [](TimeDateDialogController& editor) {
        CGallery::Grab(editor.window());
        editor.customizeSunDetailsHit();
        CGallery::Settle(400); // the server's sun times arrive
        SunDetailsSheet* sheet = editor.sunDetailsSheet();
        const QPixmap picture = sheet ? CGallery::Grab(sheet->window()) : QPixmap();
        editor.cancelCustomizeSunDetailsHit();
        return picture;
    });
}
