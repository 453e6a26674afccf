/*
 * Renders the client's windows to PNG files and reports through the exit code whether that worked.
 * RunGallery checks its options before it starts the application, waits for the client to
 * synchronise, then passes a CGallery to each window's render function and saves the pixmap that
 * comes back. The grabbing methods show or open a window, let the event loop run, and take the
 * picture. Between windows the connection is checked and, if lost, made again, because all windows
 * share one running client.
 */
#include "ui/gallery/Gallery.h"

#include "client/AppCore.h"
#include "client/ClientSettings.h"
#include "client/ServerSettings.h"
#include "foundation/Log.h"
#include "ui/kit/KitApplication.h"
#include "ui/shell/OrvaneApp.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

CQtAppShell& CGallery::GetShell() const
{
    return mApp.GetShell();
}

void CGallery::Settle(int milliseconds)
{
    // A nested loop keeps paint events, timers and network traffic going, which a plain sleep
    // would hold up. Other handlers can therefore run before this returns.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QPixmap CGallery::Grab(QWidget* window)
{
    // A null pixmap stands for "no picture" throughout; RunGallery counts it as a failure.
    if (window == nullptr)
        return QPixmap();
    const bool wasVisible = window->isVisible();
    window->show();
    window->raise();
    // Showing and raising leave events in the queue; they are delivered during this pause, before
    // the picture is taken.
    Settle();
    const QPixmap picture = window->grab();
    if (!wasVisible)
        window->hide();
    return picture;
}

QPixmap CGallery::GrabNewWindow(const std::function<void()>& open)
{
    // Only visible windows are recorded, so one that already existed but was hidden counts as new
    // once it is shown.
    std::set<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown.insert(window);
    open();
    Settle();
    // The first match wins and Qt promises no order for this list, so the callback should bring up
    // a single window. Grab finds it visible and leaves it open.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && shown.count(window) == 0)
            return Grab(window);
    return QPixmap();
}

QPixmap CGallery::GrabModal(const std::function<void()>& open)
{
    QPixmap picture;
    bool grabbing = false;
    // A modal dialog run with exec() blocks the callback until it is dismissed, so the picture
    // must be taken from inside the dialog's own event loop, by a timer started beforehand. The
    // timer is declared after the locals its handler captures by reference and is thus destroyed
    // before them.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Grab settles in an event loop of its own, where this timer fires again.
        if (modal == nullptr || grabbing || !picture.isNull())
            return;
        grabbing = true;
        picture = Grab(modal);
        grabbing = false;
        // Rejecting ends the dialog's exec() as a cancel would, which lets the callback, and so
        // this method, return.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    return picture;
}

namespace {

bool WaitForSync(std::chrono::seconds timeout)
{
    // The steady clock is unaffected by changes to the system time. The state is checked about
    // every 50 ms, so the wait may overrun the deadline by roughly one pause.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!CAppCore::IsAppEnabled()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        CGallery::Settle(50);
    }
    return true;
}

// A window that disconnects (a cancelled password dialog does) is followed
// by a new connection, so the next window sees the house again.
bool Resynchronise(std::chrono::seconds timeout)
{
    // A disconnect takes effect through the event loop.
    CGallery::Settle(300);
    // A window that left the connection alone costs no more than the pause above.
    if (CAppCore::IsAppEnabled())
        return true;
    CClientSettings clientSettings(true);
    CServerSettings serverSettings(true);
    CAppCore::Reconnect(clientSettings, serverSettings);
    if (!WaitForSync(timeout))
        return false;
    CGallery::Settle(1000);
    return true;
}

// The offscreen platform's notes on what it cannot do to a window.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    // An installed handler replaces Qt's own output, so the remaining messages have to be
    // formatted and written here.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: orvane-gallery [--out DIR] [--only NAME] [--timeout SECONDS] [--list]\n"
               "Renders every window of the client against the server of its client settings\n"
               "into DIR/<window>.png (default build/gallery).\n",
        out);
}

} // namespace

int RunGallery(int argc, char** argv)
{
    QString outDir = QStringLiteral("build/gallery");
    std::string only;
    long timeout = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (option == "--list") {
            for (const SGalleryWindow& window : GetGalleryWindows())
                std::printf("%s\n", window.name);
            return 0;
        }
        // The options left all take a value, so one that ends the command line is an error.
        if (i + 1 >= argc) {
            PrintUsage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        if (option == "--out") {
            outDir = QString::fromLocal8Bit(value);
        } else if (option == "--only") {
            only = value;
        } else if (option == "--timeout" && std::atol(value) > 0) {
            // atol reads leading digits and gives 0 when there are none: "30s" is taken as 30,
            // while "abc" and "-5" lead to the usage text.
            timeout = std::atol(value);
        } else {
            PrintUsage(stderr);
            return 2;
        }
    }
    // Checked up front, because a misspelt name would skip every window and still end with no
    // failures.
    if (!only.empty()) {
        bool known = false;
        for (const SGalleryWindow& window : GetGalleryWindows())
            known = known || only == window.name;
        if (!known) {
            std::fprintf(stderr, "orvane-gallery: no window named %s (--list lists them)\n", only.c_str());
            return 2;
        }
    }

    // Qt chooses its platform when the application object is constructed, so this must come first.
    // A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(FilterMessages);
    CKitApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // Otherwise Qt would quit when the last visible window closes, which can happen between two
    // gallery windows.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "orvane-gallery: cannot make %s\n", outDir.toLocal8Bit().constData());
        return 1;
    }

    int failures = 0;
    try {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        // Declared inside the try block, so it is destroyed before the application object that it
        // runs on.
        COrvaneApp app(options);
        if (!app.FinishLaunching())
            return 1;
        if (!WaitForSync(std::chrono::seconds(timeout))) {
            std::fprintf(stderr,
                "orvane-gallery: the client did not synchronise with the server of its settings within %ld "
                "s\n",
                timeout);
            return 1;
        }
        // The requests that follow the synchronisation (plugins, the log history).
        CGallery::Settle(1000);
        CGallery gallery(app);
        for (const SGalleryWindow& window : GetGalleryWindows()) {
            if (!only.empty() && only != window.name)
                continue;
            QPixmap picture;
            // An exception costs only this window: the picture stays null, is counted below, and
            // the loop goes on.
            try {
                picture = window.render(gallery);
            } catch (...) {
                LogCurrentException(CCString(window.name));
            }
            const QString path
                = QDir(outDir).filePath(QString::fromUtf8(window.name) + QStringLiteral(".png"));
            if (!picture.isNull() && picture.save(path)) {
                std::printf("%s\n", path.toLocal8Bit().constData());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "orvane-gallery: no picture of %s\n", window.name);
                ++failures;
            }
            // Unlike a missing picture, a connection that does not come back ends the run, since
            // the later windows depend on it.
            if (!Resynchronise(std::chrono::seconds(timeout))) {
                std::fprintf(
                    stderr, "orvane-gallery: the client did not synchronise again after %s\n", window.name);
                return 1;
            }
        }
    } catch (...) {
        LogCurrentException(CCString("RunGallery"));
        return 1;
    }
    // Exit codes: 0 when every requested picture was saved, 1 when the run or a picture failed, 2
    // for a bad command line.
    return failures == 0 ? 0 : 1;
}
