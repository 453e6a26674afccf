#include "ui/kit/ColourChooser.h"

#include "ui/kit/AlertService.h"
#include "ui/kit/ConnectionBound.h"

#include <QColorDialog>
#include <QPointer>

QColor ChooseColour(const QColor& initial, QWidget* window, const QString& title)
{
    // On the heap: a window that goes during the run takes its child panel
    // with it, which a panel on the stack would not survive.
    const QPointer<QColorDialog> dialog = new QColorDialog(initial, window);
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    EndWithConnection(*dialog);
    const int result = GetAlertService().RunDialog(*dialog);
    if (!dialog)
        return QColor();
    const QColor chosen = result == QDialog::Accepted ? dialog->selectedColor() : QColor();
    delete dialog.data();
    return chosen;
}
