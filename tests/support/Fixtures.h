#pragma once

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

} // namespace testutil
