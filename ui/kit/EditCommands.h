#pragma once

// The Edit menu's commands reach the window that has the keyboard: the
// focused widget, or the nearest of its parents, that takes them.
//
// Main thread only.

class QWidget;

enum class EEditCommand { kCut, kCopy, kPaste, kDelete, kDuplicate, kSelectAll };

class IEditCommandTarget
{
public:
    virtual ~IEditCommandTarget();
    virtual bool validateEditCommand(EEditCommand command) const = 0;
    virtual void performEditCommand(EEditCommand command) = 0;
};

// The target of the widget (itself or its nearest parent that is one); null
// for none. Without a widget: the application's focus widget.
IEditCommandTarget* EditCommandTargetOf(QWidget* widget = nullptr);
