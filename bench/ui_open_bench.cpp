// How long the desktop app takes to start (a window up, its menus, docks and
// kept options in place) and to open a COB file of 5 MB: Open Cob from the
// menu (its dialog answered at once) until the worker thread's text is in
// the view and painted, in the listing and in the full source; and the
// longest the window went without answering meanwhile.
//
//   ui_open_bench [--benchmark_...]   runs offscreen unless QT_QPA_PLATFORM says otherwise

#include "CobBuilder.h"
#include "ScriptView.h"
#include "frmQuillmar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quillmar::test;

namespace {

constexpr std::size_t TargetBytes = 5u << 20;

// Scripts of the usual motion, wait and signal instructions, as many as fill
// 5 MB, each ending as the standard layout ends a script.
std::string largeCob() {
    CobBuilder cob;
    cob.pieces({"base", "turret", "sleeve", "barrel", "flare", "lwheel", "rwheel", "antenna"});
    Words body;
    for (std::int32_t i = 0; i < 40; ++i) {
        const std::int32_t piece = i % 8;
        body = words({body,
                      push(5 * MoveUnit),
                      push(i * MoveUnit / 4),
                      {op::Move, piece, i % 3},
                      push(90 * AngleUnit),
                      push(i * AngleUnit),
                      {op::Turn, piece, 1},
                      {op::WaitForTurn, piece, 1},
                      push(100 + i),
                      {op::Sleep},
                      {op::Show, piece}});
    }
    body = words({body, push(0), {op::Return}});
    const std::size_t scriptBytes = 4 * body.size();
    for (std::size_t i = 0; i * scriptBytes < TargetBytes; ++i) cob.script("Script" + std::to_string(i), body);
    return cob.build();
}

struct Fixture {
    QTemporaryDir folder;
    QString path;
    std::size_t bytes = 0;
    quillmar::frmQuillmar window;

    Fixture() {
        const std::string cob = largeCob();
        bytes = cob.size();
        path = folder.filePath("large.cob");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(cob.data(), static_cast<qint64>(cob.size())) != static_cast<qint64>(cob.size()))
            std::abort();
        window.Associate = [](auto&&...) { return true; };
        window.CommonDialog.AnswerHook = [this](const quillmar::FileDialogRequest&) {
            return std::optional<QString>(path);
        };
        window.Boxes.MsgBoxHook = [](const QString& text) {
            std::fprintf(stderr, "ui_open_bench: %s\n", qPrintable(text));
            std::abort();
        };
        window.Boxes.AskUnsavedHook = [](const QString&) -> quillmar::ModalBoxes::UnsavedAnswer {
            std::fprintf(stderr, "ui_open_bench: the view's text counts as edited\n");
            std::abort();
        };
        window.load({});
        window.resize(1024, 768);
        window.show();
    }
};

// The translation runs on a worker thread; its text reaches the view through the event loop.
void settle(quillmar::frmQuillmar& window) {
    while (window.isTranslating()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Made on first use, and gone before the application object is.
std::unique_ptr<Fixture> shared;

Fixture& fixture() {
    if (!shared) shared = std::make_unique<Fixture>();
    return *shared;
}

// The longest the window's thread goes without answering its events: a
// timer that should fire every millisecond notes the widest gap.
class StallWatch {
public:
    StallWatch() {
        QObject::connect(&Tick, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            Longest = std::max(Longest, now - Last);
            Last = now;
        });
        Tick.start(1);
        Clock.start();
    }
    double longestMs() const { return static_cast<double>(Longest) / 1e6; }

private:
    QTimer Tick;
    QElapsedTimer Clock;
    qint64 Last = 0, Longest = 0;
};

// Opens the file in the View mode that `mode` chooses, as often as asked.
void timeOpening(benchmark::State& state, QAction* quillmar::frmQuillmar::*mode) {
    Fixture& f = fixture();
    (f.window.*mode)->trigger();
    settle(f.window);
    double longestStall = 0;
    for (auto _ : state) {
        const StallWatch watch;
        f.window.mnufileopencob->trigger();
        settle(f.window);
        f.window.TxtCob->viewport()->repaint();
        QCoreApplication::processEvents(); // the last gap ends at the next tick
        longestStall = std::max(longestStall, watch.longestMs());
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["file_MB"] = static_cast<double>(f.bytes) / (1 << 20);
    state.counters["lines"] = f.window.TxtCob->blockCount();
    state.counters["warnings"] = f.window.Messages->topLevelItemCount();
    f.window.mnuViewListing->trigger();
    settle(f.window);
}

// From nothing to a painted, empty window, as the app starts without a file.
void StartWindow(benchmark::State& state) {
    for (auto _ : state) {
        quillmar::frmQuillmar window;
        window.Associate = [](auto&&...) { return true; };
        window.load({});
        window.resize(1024, 768);
        window.show();
        window.repaint();
    }
}
BENCHMARK(StartWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void OpenCob5MB(benchmark::State& state) { timeOpening(state, &quillmar::frmQuillmar::mnuViewListing); }
BENCHMARK(OpenCob5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The view's share of it: putting the same text into the view and painting it.
void timeShowing(benchmark::State& state, QAction* quillmar::frmQuillmar::*mode) {
    Fixture& f = fixture();
    (f.window.*mode)->trigger();
    settle(f.window);
    f.window.mnufileopencob->trigger();
    settle(f.window);
    const QString text = f.window.TxtCob->toPlainText();
    for (auto _ : state) {
        f.window.TxtCob->document()->setPlainText(text); // as the app puts a text in
        f.window.TxtCob->viewport()->repaint();
    }
    f.window.TxtCob->document()->setModified(false);
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
    f.window.mnuViewListing->trigger();
    settle(f.window);
}

void ShowText5MB(benchmark::State& state) { timeShowing(state, &quillmar::frmQuillmar::mnuViewListing); }
BENCHMARK(ShowText5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same opening in View > Full source: the decompiler rebuilds and checks
// every script on all cores, and the view gets the source.
void OpenFullSource5MB(benchmark::State& state) { timeOpening(state, &quillmar::frmQuillmar::mnuViewFullSource); }

BENCHMARK(OpenFullSource5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ShowFullSource5MB(benchmark::State& state) { timeShowing(state, &quillmar::frmQuillmar::mnuViewFullSource); }
BENCHMARK(ShowFullSource5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// With View > Colour syntax on, every line is coloured as the text comes in.
void OpenFullSourceColoured5MB(benchmark::State& state) {
    fixture().window.mnuViewColourSyntax->setChecked(true);
    timeOpening(state, &quillmar::frmQuillmar::mnuViewFullSource);
    fixture().window.mnuViewColourSyntax->setChecked(false);
}
BENCHMARK(OpenFullSourceColoured5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The options the app keeps go to a scratch home, never the user's.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
