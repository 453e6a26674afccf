#pragma once

// Alerts from plain texts or from string-table keys (the key's text and the
// key + "_sub" text, with the key + "_button" text as the OK title), through
// the alert service. Main thread only.

#include "foundation/CCString.h"

#include <functional>

class QWidget;

// One "OK" button, warning style. A sheet on the window when a window and a
// did-end callback are both given (returns at once); otherwise modal.
void RunAlert(const CCString& message, const CCString& information, QWidget* window = nullptr,
    std::function<void()> didEnd = {});
// Nothing without an application core.
void RunAlertForKey(const CCString& key, QWidget* window = nullptr, std::function<void()> didEnd = {});

// The OK title ("OK" when empty) and "Cancel". With a did-end callback a
// sheet on the window (or modal to nothing without one): false at once, the
// callback gets the answer. Otherwise modal: true when OK was chosen.
bool RunOkCancelAlert(const CCString& message, const CCString& information, const CCString& okTitle,
    QWidget* window = nullptr, std::function<void(bool ok)> didEnd = {});
// False without an application core.
bool RunOkCancelAlertForKey(
    const CCString& key, QWidget* window = nullptr, std::function<void(bool ok)> didEnd = {});
