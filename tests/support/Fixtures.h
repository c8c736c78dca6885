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

// Runs `program` with `arguments` as their bytes are: a process's arguments
// are text here, so they reach it through printf escapes.
inline bool runWithByteArguments(const QString &program, const QList<QByteArray> &arguments)
{
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral(R"sh(args=(); for a in "${@:2}"; do args+=("$(printf '%b' "$a")"); done; )sh"
                                    R"sh(exec "$1" "${args[@]}")sh"),
                     QStringLiteral("bash"), program};
    for (const QByteArray &argument : arguments) {
        QString escaped;
        for (char c : argument)
            escaped += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QChar(u'0'));
        args << escaped;
    }
    QProcess tool;
    tool.start(QStringLiteral("bash"), args);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Tags the file at `path` with Debian's id3v2 tool (id3lib), as older
// taggers did: `arguments` are its options with their values' bytes as they
// are, which it writes into ID3v2.3 frames marked Latin-1 (or, after "-1",
// into an ID3v1 tag).
inline bool tagWithId3v2Tool(const QString &path, const QList<QByteArray> &arguments)
{
    return runWithByteArguments(QStringLiteral("id3v2"), arguments + QList<QByteArray>{QFile::encodeName(path)});
}

// Copies the audio of `source` to `target` with ffmpeg, its tags replaced by
// `fields` (key, value, key, value...), the values' bytes written as they
// are: Vorbis comments in Ogg Vorbis, Opus and FLAC, an APEv2 tag in
// WavPack.
inline bool tagWithFfmpeg(const QString &source, const QString &target, const QList<QByteArray> &fields)
{
    QList<QByteArray> arguments{"-v",   "error",         "-y", "-i", QFile::encodeName(source), "-c",
                                "copy", "-map_metadata", "-1"};
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        arguments << "-metadata" << fields[i] + '=' + fields[i + 1];
    return runWithByteArguments(QStringLiteral("ffmpeg"), arguments << QFile::encodeName(target));
}

// Encodes the WAV file `source` into the Musepack file `target` with mpcenc,
// which writes `fields` (as for tagWithFfmpeg) into its APEv2 tag with the
// bytes given, as old Windows taggers did with their code page.
inline bool encodeMusepack(const QString &source, const QString &target, const QList<QByteArray> &fields)
{
    QList<QByteArray> arguments{"--silent", "--overwrite"};
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        arguments << "--tag" << fields[i] + '=' + fields[i + 1];
    return runWithByteArguments(QStringLiteral("mpcenc"),
                                arguments << QFile::encodeName(source) << QFile::encodeName(target));
}

// Gives the file at `path` an APEv2 tag with mutagen: `fields` as for
// tagWithFfmpeg, a value that is no UTF-8 written as its bytes are, as old
// Windows taggers wrote their code page into APE text items.
inline bool tagApeWithMutagen(const QString &path, const QList<QByteArray> &fields)
{
    QStringList args{QStringLiteral("-c"), QStringLiteral(R"py(
import sys
import mutagen.apev2 as ape

class RawText(ape.APETextValue):
    def _validate(self, value):
        return value
    def _write(self):
        return self.value

tag = ape.APEv2()
for key, value in zip(sys.argv[2::2], sys.argv[3::2]):
    value = bytes.fromhex(value)
    try:
        tag[key] = value.decode("utf-8")
    except UnicodeDecodeError:
        tag[key] = RawText(value)
tag.save(sys.argv[1])
)py"),
                     path};
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        args << QString::fromLatin1(fields[i]) << QString::fromLatin1(fields[i + 1].toHex());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace testutil
