#pragma once

// The Edit menu's commands reach what has the keyboard, in every window, as
// the responder chain does: from the focused widget out to its window, the
// first that takes the command says whether it is enabled and performs it.
// - A text field or text editor (a line edit, a spin box, an editable combo
//   box, a plain or rich text editor) takes cut, copy, paste, delete and
//   select all, validated as its own keys are: cut, copy and delete need a
//   selection, cut, paste and delete need it writable, paste needs text on
//   the clipboard, select all needs text; a password is never copied.
// - A widget that is an IEditCommandTarget takes every command.
// - A part of a window given commands of its own (InstallEditCommands: a
//   list pane's duplicate and delete) takes those, for the focus anywhere
//   inside it, unless a text field nearer the focus takes the command.
//
// Main thread only.

#include <functional>
#include <vector>

class QObject;
class QWidget;

enum class EEditCommand { kCut, kCopy, kPaste, kDelete, kDuplicate, kSelectAll };

class IEditCommandTarget
{
public:
    virtual ~IEditCommandTarget();
    virtual bool validateEditCommand(EEditCommand command) const = 0;
    virtual void performEditCommand(EEditCommand command) = 0;
};

struct SEditCommand
{
    EEditCommand command;
    std::function<bool()> validate;
    std::function<void()> perform;
};

// Gives the widget and everything inside it these commands, until the owner
// goes; a later call replaces them.
void InstallEditCommands(QWidget& widget, QObject& owner, std::vector<SEditCommand> commands);

// Whether what the widget's chain holds (without one: the application's
// focus widget's) takes the command and enables it now.
bool ValidateEditCommand(EEditCommand command, QWidget* focus = nullptr);
// Performs the command there when it is enabled; nothing otherwise.
void PerformEditCommand(EEditCommand command, QWidget* focus = nullptr);
