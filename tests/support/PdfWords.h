#pragma once

#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace testutil {

struct PdfWord
{
    QString text;
    double xMin, yMin, yMax;
};

// The words of a PDF's first page with their boxes in points, from the top
// left of the paper, as poppler reads them: a box is as tall as its font's
// line, so boxes that overlap are rows drawn into each other.
inline QList<PdfWord> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (const auto &m : word.globalMatch(html))
        // Some Han characters come back as the look-alike radicals of the
        // font's own table (里 as ⾥): compatibility folding undoes that.
        words.append({m.captured(4).normalized(QString::NormalizationForm_KC), m.captured(1).toDouble(),
                      m.captured(2).toDouble(), m.captured(3).toDouble()});
    return words;
}

} // namespace testutil
