// The control-page editor at scale, as ratios in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over a generated database of 10,000 devices, to which a control
// page of 500 image and text elements is added. Measures:
//   frame   one frame of a move gesture on that page (the hit test of the
//           mouse-down, one drag step moving the element, the repaint of the
//           changed area), as a ratio to a bare QPainter drawing of the
//           page's image at the 500 elements' places into the same canvas
//           widget (a repaint of it)
//   open    opening the editor on the page up to its first paint, as a ratio
//           to the forced synchronisation of the database
// The benchmarks run in rounds (--rounds=N, default 7), the order turning
// each round; the table gives the ratio of the minima and of the medians.
//
// The program points HOME and the XDG folders at a temporary folder. Without
// a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "client/ImageMgr.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/kit/ImageDrawing.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"

#include <QApplication>
#include <QPainter>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kElems = 500;
constexpr std::uint64_t kPageID = 990001;

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::filesystem::path gHome;

// Half images, half texts, on a grid over a 1600 x 1200 page.
CXmlDict BigPage()
{
    CControlPage page(CCString("Five Hundred"), CCString(), CCPoint { 1600, 1200 });
    page.SetID(kPageID);
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    CXmlVector elems(CCString("PageElemList"));
    for (int i = 0; i < kElems; ++i) {
        const bool image = i % 2 == 0;
        CXmlDict d(CCString("PageElem"));
        d["ControlType"].SetULong(image ? 100 : 2);
        d["Position"].SetLongPair(10 + (i % 25) * 62, 10 + (i / 25) * 58);
        d["Size"].SetLongPair(image ? 64 : 60, image ? 64 : 20);
        d["ShowStateImage"].SetBool(image);
        d["ShowStateText"].SetBool(!image);
        if (image)
            d["ImageFileName"].SetString(CCString("static/logo.png"));
        CXmlDict group(CCString("ActionGroup"));
        group.Add(CXmlVector(CActionGroup::kActionSteps()));
        d.Add(group);
        CPageElem elem;
        elem.SED(d);
        elems.Append(elem.WriteElemDict(kElemDictForm_Server, false));
    }
    dict.Remove("PageElemList");
    dict.Add(elems);
    return dict;
}

struct CSetup
{
    std::unique_ptr<testdb::CTestDatabase> database;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppCore> core;
    std::unique_ptr<CPageEditorInstall> pages;

    bool Start()
    {
        testdb::CTestDatabaseSpec spec;
        spec.devices = 10000;
        spec.triggers = 2000;
        spec.schedules = 2000;
        spec.actionGroups = 2000;
        spec.variables = 3800;
        spec.controlPages = 200;
        database = std::make_unique<testdb::CTestDatabase>(spec);
        if (!bench::StartServerAndSync(*database, server, core))
            return false;
        server->AddElement("ControlPage", CXmlContainer(BigPage()));
        core->_InstallDatabaseClient(nullptr);
        core->SyncWithServer(false, false);
        pages = std::make_unique<CPageEditorInstall>();
        return CAppCore::IsAppEnabled();
    }
    void Stop()
    {
        pages.reset();
        core.reset();
        server.reset();
        database.reset();
    }
};

CSetup gSetup;

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

void Close(std::unique_ptr<PageEditorController>& editor)
{
    editor->cancelHit();
    editor.reset();
    bench::RunUntil([] { return !CDatabaseClient::GetCurrent()->ControlPageNameExists(CCString("_preview_Five Hundred")); });
}

void BM_OpenEditor(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        auto editor = std::make_unique<PageEditorController>(kPageID);
        editor->showWindow();
        editor->window()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(Clock::now() - start));
        Close(editor);
    }
}

void BM_MoveFrame(benchmark::State& state)
{
    auto editor = std::make_unique<PageEditorController>(kPageID);
    editor->SetValueForKey("snapGrid", false);
    editor->showWindow();
    editor->window()->repaint();
    QCoreApplication::processEvents();
    PageCanvasView* canvas = editor->canvas();
    // An element in the middle of the page, moved to and fro.
    const QPoint grab = canvas->convertFromDbCoords(CCRect { 10 + 12 * 62, 10 + 10 * 58, 74 + 12 * 62, 74 + 10 * 58 }).center();
    SendMouse(canvas, QEvent::MouseButtonPress, grab);
    SendMouse(canvas, QEvent::MouseMove, grab + QPoint(6, 0));
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const QPoint to = grab + QPoint(step % 2 == 0 ? 12 : 6, 0);
        ++step;
        const auto start = Clock::now();
        (void)canvas->hitTest(grab);
        SendMouse(canvas, QEvent::MouseMove, to);
        // Only the repaint: the server's echo of the preview is not the frame's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    SendMouse(canvas, QEvent::MouseButtonRelease, grab);
    Close(editor);
}

// Paints the page's image at each of the 500 elements' places, and nothing
// else, in place of the canvas' own drawing: the same widget, the same image.
class CBareDrawing : public QObject
{
public:
    CBareDrawing(PageCanvasView* canvas, const QImage& image)
        : mCanvas(canvas)
        , mImage(image)
    {
        for (int i = 0; i < kElems; ++i) {
            const std::int64_t x = 10 + (i % 25) * 62;
            const std::int64_t y = 10 + (i / 25) * 58;
            mPlaces.push_back(canvas->convertFromDbCoords(CCRect { x, y, x + 64, y + 64 }).topLeft());
        }
        canvas->installEventFilter(this);
    }
    ~CBareDrawing() override { mCanvas->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != mCanvas || event->type() != QEvent::Paint)
            return false;
        QPainter painter(mCanvas);
        for (const QPoint& at : mPlaces)
            painter.drawImage(at, mImage);
        return true;
    }

private:
    PageCanvasView* mCanvas;
    QImage mImage;
    std::vector<QPoint> mPlaces;
};

void BM_BareDraw(benchmark::State& state)
{
    const QImage logo = ToQImage(CImageMgr::GetControlImage(CCString("static"), CCString("static/logo.png"), 0));
    auto editor = std::make_unique<PageEditorController>(kPageID);
    editor->showWindow();
    editor->window()->repaint();
    QCoreApplication::processEvents();
    {
        CBareDrawing bare(editor->canvas(), logo);
        for (auto _ : state) {
            const auto start = Clock::now();
            editor->canvas()->repaint();
            state.SetIterationTime(Seconds(Clock::now() - start));
        }
    }
    Close(editor);
}

using bench::Median;
using bench::Min;
using bench::PrintRatioRow;

} // namespace

int main(int argc, char** argv)
{
    gHome = bench::PointHomeAtTemporaryFolder();
    int rounds = 7;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds);
    int count = 0;
    if (!bench::InitializeBenchmark(args, count))
        return 1;
    bench::UseOffscreenWithoutDisplay();
    QApplication app(count, args.data());
    InstallQtRunLoop();
    InstallQtResources();
    if (!gSetup.Start()) {
        std::fprintf(stderr, "could not synchronise with the test server\n");
        return 1;
    }

    const std::vector<std::pair<std::string, void (*)(benchmark::State&)>> benchmarks = { { "BM_Sync", BM_Sync },
        { "BM_OpenEditor", BM_OpenEditor }, { "BM_MoveFrame", BM_MoveFrame }, { "BM_BareDraw", BM_BareDraw } };
    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Iterations(name == "BM_MoveFrame" || name == "BM_BareDraw" ? 50 : 1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(benchmarks, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, open %.1f, frame %.3f, bare draw %.3f\n", rounds,
        Median(t["BM_Sync"]) * 1e3, Median(t["BM_OpenEditor"]) * 1e3, Median(t["BM_MoveFrame"]) * 1e3,
        Median(t["BM_BareDraw"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("one move frame on 500 elements / drawing their 500 images", t["BM_MoveFrame"], t["BM_BareDraw"],
        "<= 2", 3);
    PrintRatioRow("opening the editor on 500 elements, painted / the sync", t["BM_OpenEditor"], t["BM_Sync"],
        "<= 0.05", 3);

    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    benchmark::Shutdown();
    return 0;
}
