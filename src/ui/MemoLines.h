/*
 * Reads back the line breaks that a plain-text memo's layout has made, block by block, so the
 * result follows the memo's current width.
 */
#pragma once

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace lumora {

// A memo's lines as it shows them: a line wrapped at the memo's width counts
// as several.
inline QStringList displayedLines(const QPlainTextEdit *memo)
{
    QStringList lines;
    QTextDocument *document = memo->document();
    // An empty document still has one block, which would otherwise come out as one empty line.
    if (document->isEmpty())
        return lines;
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Blocks are laid out lazily, so one not yet shown could report no lines.
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *lineLayout = block.layout();
        if (!lineLayout || lineLayout->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < lineLayout->lineCount(); ++i) {
            const QTextLine line = lineLayout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

} // namespace lumora
