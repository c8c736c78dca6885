#include "lyrics/LyricsPrint.h"

#include "core/Error.h"
#include "core/Modules.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <QtMath>

#include <cups/cups.h>

#include <algorithm>

namespace lumora {

namespace {

struct Row
{
    qreal ascent;
    qreal height;
};

// A row as laid out on the printer with the fonts that draw it: Chinese text
// usually comes from a fallback font taller than the one named.
Row measureRow(const QString &text, const QFont &font, QPaintDevice *device)
{
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF metrics(font, device);
    if (!line.isValid())
        return {metrics.ascent(), metrics.height()};
    return {std::max(line.ascent(), metrics.ascent()), std::max(line.height(), metrics.height())};
}

} // namespace

void printLyrics(QPrinter &printer, const QString &name, const QStringList &lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("打印机“%1”无法开始打印").arg(printer.printerName()));
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(12); // points: the letters grow with the printer's resolution
    painter.setFont(font);
    // Rows below the page are lost: only those that can start on it at the
    // closest pitch are measured and drawn.
    const qsizetype onPage = std::clamp<qsizetype>((printer.height() - 120) / 40 + 1, 0, lines.size());
    const Row nameRow = measureRow(name, font, &printer);
    QList<Row> rows;
    rows.reserve(onPage);
    qreal tallest = 0;
    for (qsizetype i = 0; i < onPage; ++i) {
        rows.append(measureRow(lines.at(i), font, &printer));
        tallest = std::max(tallest, rows.last().height);
    }
    // 40 device pixels a row hold 12 points on a screen, but at 1200 dpi a
    // row is some 230 pixels tall: rows then go a row's height apart, so
    // none is drawn over the next, and the first line keeps clear of the name.
    const int pitch = std::max(40, qCeil(tallest));
    const int firstTop = std::max(120, 50 + qCeil(nameRow.height));
    // Positions name the top left of the text, so the baseline is an ascent lower.
    painter.drawText(QPointF(20, 50 + nameRow.ascent), name);
    for (qsizetype i = 0; i < onPage; ++i)
        painter.drawText(QPointF(20, firstTop + static_cast<qreal>(pitch) * i + rows.at(i).ascent), lines.at(i));
    if (!painter.end())
        throw Error(QStringLiteral("打印机“%1”无法完成打印").arg(printer.printerName()));
    // Qt hands the finished page to CUPS inside end() and ignores the answer,
    // so a printer that refuses the job still ends well. That hand-over is
    // this thread's last request to CUPS: its status is the answer.
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
        cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw Error(QStringLiteral("打印机“%1”没有接受打印任务 (%2)")
                        .arg(printer.printerName(), QString::fromUtf8(cupsLastErrorString())));
}

void printLyricsOnDefaultPrinter(const QString &name, const QStringList &lines)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw Error(QStringLiteral("当前没有选择默认打印机"));
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(name);
    printLyrics(printer, name, lines);
}

namespace {
const LyricsPrintModule printModule{&printLyricsOnDefaultPrinter};
const ModuleRegistration registration(printModule);
} // namespace

} // namespace lumora
