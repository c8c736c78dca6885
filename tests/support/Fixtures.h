#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testutil {

// Makes a real audio file with ffmpeg: a sine tone of `seconds`, encoded with
// `codec` into `format` ("mp3", or "rm" with the ac3 codec for RealMedia).
inline bool makeTone(const QString &path, double seconds, const QString &codec, const QString &format)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                  QStringLiteral("-c:a"), codec, QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
                  format, path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Tags the file at `path` with Debian's id3v2 tool (id3lib), as older
// taggers did: `arguments` are its options with their values' bytes as they
// are, which it writes into ID3v2.3 frames marked Latin-1 (or, after "-1",
// into an ID3v1 tag). The bytes reach it through printf escapes: a process's
// arguments are text here.
inline bool tagWithId3v2Tool(const QString &path, const QList<QByteArray> &arguments)
{
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral(R"sh(args=(); for a in "$@"; do args+=("$(printf '%b' "$a")"); done; )sh"
                                    R"sh(exec id3v2 "${args[@]}")sh"),
                     QStringLiteral("bash")};
    for (const QByteArray &argument : arguments + QList<QByteArray>{QFile::encodeName(path)}) {
        QString escaped;
        for (char c : argument)
            escaped += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QChar(u'0'));
        args << escaped;
    }
    QProcess tool;
    tool.start(QStringLiteral("bash"), args);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace testutil
