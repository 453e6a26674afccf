/*
 * Keeps the registered shell in one atomic pointer that is swapped and read without a lock, and
 * supplies the searches of the styled text and menu models. Both menu searches run front to back,
 * so the earliest of several equal titles or tags wins.
 */
#include "client/AppShell.h"

#include <atomic>

CConnStatusWindow::~CConnStatusWindow() = default;
CServerBusyWindow::~CServerBusyWindow() = default;
CMainWindow::~CMainWindow() = default;
CLogWindow::~CLogWindow() = default;
CVarWindow::~CVarWindow() = default;
CAboutWindow::~CAboutWindow() = default;
IAppShell::~IAppShell() = default;

bool CStyledText::IsEmpty() const
{
    for (const CStyledRun& run : mRuns) {
        // Runs with empty text do not count: a text made of two empty runs is still empty.
        if (!run.text.IsEmpty())
            return false;
    }
    return true;
}

CCString CStyledText::GetText() const
{
    CCString text;
    for (const CStyledRun& run : mRuns)
        text += run.text;
    return text;
}

bool CMenuModel::TakeItem(const CCString& title, CMenuItemModel& item)
{
    for (auto it = mItems.begin(); it != mItems.end(); ++it) {
        if (it->title == title) {
            item = *it;
            // Erasing moves the later items down, so pointers FindTag gave to them go stale.
            mItems.erase(it);
            return true;
        }
    }
    return false;
}

const CMenuItemModel* CMenuModel::FindTag(std::int32_t tag) const
{
    for (const CMenuItemModel& item : mItems) {
        if (item.tag == tag)
            return &item;
    }
    return nullptr;
}

CCString EscapeMenuTitle(const CCString& text)
{
    CCString escaped(text);
    escaped.ReplaceAll(CCString("&"), CCString("&&"));
    return escaped;
}

namespace {
std::atomic<IAppShell*> gAppShell { nullptr };
}

IAppShell* SetAppShell(IAppShell* shell)
{
    return gAppShell.exchange(shell);
}

IAppShell* GetAppShell()
{
    return gAppShell.load();
}
