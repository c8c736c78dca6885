#include "lyrics/LyricsPrint.h"

#include "core/Error.h"
#include "core/Modules.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace lumora {

void printLyrics(QPrinter &printer, const QString &name, const QStringList &lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("打印机“%1”无法开始打印").arg(printer.printerName()));
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(12); // points: the letters grow with the printer's resolution, the rows do not
    painter.setFont(font);
    const int ascent = painter.fontMetrics().ascent();
    // Positions name the top left of the text, so the baseline is an ascent lower.
    painter.drawText(20, 50 + ascent, name);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(20, static_cast<int>(120 + 40 * i + ascent), lines.at(i));
    painter.end();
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
const ModuleRegistration registration("print", &printModule);
} // namespace

} // namespace lumora
