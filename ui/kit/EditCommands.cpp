#include "ui/kit/EditCommands.h"

#include <QApplication>
#include <QWidget>

IEditCommandTarget::~IEditCommandTarget() = default;

IEditCommandTarget* EditCommandTargetOf(QWidget* widget)
{
    for (QWidget* w = widget ? widget : QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* target = dynamic_cast<IEditCommandTarget*>(w))
            return target;
        if (w->isWindow())
            break;
    }
    return nullptr;
}
