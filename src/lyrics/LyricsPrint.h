#pragma once

#include <QString>
#include <QStringList>

class QPrinter;

namespace lumora {

// Prints a song's name and its lyrics lines on one page of `printer`, in
// the printer's own device units: the name at (20, 50), line i at
// (20, 120 + 40 i), each the top left of its text, in 宋体 12 pt. Where 40
// units are less than a row of that text is tall (a printer's resolution),
// rows go a row's height apart and the first line starts below the name.
// Rows that fall below the page are lost, as on paper. Throws lumora::Error
// when the printer cannot start or finish the document or refuses the job.
void printLyrics(QPrinter &printer, const QString &name, const QStringList &lines);

// Prints on the default printer without asking; throws lumora::Error when
// there is none or it cannot start.
void printLyricsOnDefaultPrinter(const QString &name, const QStringList &lines);

// The printing module, which keeps the print system off the start.
struct LyricsPrintModule
{
    static constexpr char Name[] = "print";
    void (*printOnDefaultPrinter)(const QString &name, const QStringList &lines);
};

} // namespace lumora
