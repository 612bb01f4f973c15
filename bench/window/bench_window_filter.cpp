// Filters a grid of N rows (default 1,000,000) in the real main window, offscreen: by "Failed rows"
// (one row in 50 failed), by a part of the URL, and back to every row. For each: the time from the
// change until the grid has painted the filtered rows, and the UI thread's longest hold meanwhile.
// usage: bench_window_filter [ROWS (1000000)]
#include "QuietPrompter.h"
#include "UiLatencyProbe.h"
#include "app/Workspace.h"
#include "results/StringGridUtil.h"
#include "ui/formMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

RowStore makeRows(int n)
{
    RowStore rows;
    rows.resize(n);
    rows.fillText(ColumnRegexPattern, QStringLiteral("[a-z]+@[a-z]+\\.com"));
    for (int i = 0; i < n; ++i) {
        rows.setText(i, ColumnUrl,
            QStringLiteral("https://www.example-shop-%1.com/catalogue/item/%2").arg(i % 5000).arg(i));
        RowResult result;
        result.row = i;
        result.phase = RowPhase::Done;
        if (i % 50 == 7) {
            result.outcome.kind = OutcomeKind::HttpStatus;
            result.outcome.httpStatus = 503;
            result.outcome.text = QStringLiteral("HTTP 503");
        } else {
            result.count = i % 4;
            QStringList values;
            for (int v = 0; v < result.count; ++v)
                values.append(QStringLiteral("user%1@shop.com").arg(v));
            result.values = values;
        }
        rows.setResult(i, std::move(result));
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;

    Workspace workspace(QString(), 0);
    workspace.openLibrary();
    QuietPrompter prompter;
    TTFormMain window(workspace, &prompter);
    window.show();
    workspace.rows().setRows(makeRows(n));
    auto* grid = window.findChild<QAbstractItemView*>(QStringLiteral("StringGrid1"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("ComboBoxShow"));
    auto* text = window.findChild<QLineEdit*>(QStringLiteral("EditFilterUrls"));
    auto* showing = window.findChild<QLabel*>(QStringLiteral("LabelShowing"));
    PaintCounter painted;
    grid->viewport()->installEventFilter(&painted);
    QApplication::processEvents();

    // From the change until the grid has painted, with the UI thread's answer times meanwhile.
    const auto measure = [&](const char* what, const std::function<void()>& change) {
        UiLatencyProbe probe;
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 shownMs = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (painted.paints > 0) {
                shownMs = clock.elapsed();
                loop.quit();
            }
        });
        probe.start();
        QTimer::singleShot(50, &loop, [&] {
            painted.paints = 0;
            clock.start();
            change();
            poll.start(1);
        });
        loop.exec();
        probe.stop();
        const UiLatencyProbe::Figures f = probe.figures();
        std::printf("%-28s %8d rows shown: change to the grid painted %4lld ms; UI thread's longest hold %6.1f ms "
                    "(p50 %.2f ms over %zu probes)\n",
            what, grid->model()->rowCount(), (long long)shownMs, f.maxMs, f.p50Ms, f.samples);
    };
    std::printf("%d rows, %d failed\n", n, (n + 42) / 50);
    measure("\"Failed rows\"", [&] { mode->setCurrentIndex(1); });
    measure("back to \"All rows\"", [&] { mode->setCurrentIndex(0); });
    // The whole text at once, as a paste would give it; each key typed is one such change.
    measure("URL part \"shop-4242.\"", [&] { text->setText(QStringLiteral("shop-4242.")); });
    measure("URL part \"item/9\"", [&] { text->setText(QStringLiteral("item/9")); });
    measure("typed on: \"item/99\"", [&] { text->setText(QStringLiteral("item/99")); });
    std::printf("status bar while filtered: %s\n", qPrintable(showing->text()));
    measure("cleared", [&] { text->clear(); });
    return 0;
}
