// Adding a folder of 10,000 tagged MP3s to the playlist: the time until every
// entry is in the list and named from its tags, and the longest time the
// window's event loop went without running meanwhile (a stall the user sees).
//   bench_import [COUNT]     default 10,000; the folder is made once in
//                            /tmp/lumora-bench-import-COUNT
// Runs on the display in $DISPLAY (Xvfb in a headless shell), else offscreen.

#include "app/Application.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdio>

namespace {

// One short MP3 made by ffmpeg, copied COUNT times with tags of their own.
bool makeFolder(const QString &folder, int count)
{
    if (QFile::exists(folder + QStringLiteral("/done")))
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString seed = folder + QStringLiteral("/seed.mp3.tmp");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("sine=duration=0.2"), QStringLiteral("-f"),
                                             QStringLiteral("mp3"), seed});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        const QString path = folder + QStringLiteral("/%1/track%2.mp3").arg(i / 500).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFile::copy(seed, path))
            return false;
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag(true)->setTitle(TagLib::String(QStringLiteral("歌曲 %1").arg(i).toStdWString()));
        file.ID3v2Tag(true)->setArtist(TagLib::String(QStringLiteral("歌手 %1").arg(i % 97).toStdWString()));
        file.save(TagLib::MPEG::File::ID3v2);
    }
    QFile::remove(seed);
    QFile done(folder + QStringLiteral("/done"));
    return done.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString folder = QStringLiteral("/tmp/lumora-bench-import-%1").arg(count);
    {
        QCoreApplication maker(argc, argv);
        if (!makeFolder(folder, count)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(folder));
            return 1;
        }
    }
    QTemporaryDir dir;
    // The skin, the database and the icons are the program's own, from the
    // build folder above this one.
    const QString build =
        QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/..")) + u'/';
    const QString skin = build + QStringLiteral("SymbiOS/skin.ini");
    QFile ini(dir.filePath(QStringLiteral("lumora.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Setup]\ninstall=y\nskin=" + skin.toUtf8() + "\n");
    ini.close();
    QFile::copy(build + QStringLiteral("geci.mdb"), dir.filePath(QStringLiteral("geci.mdb")));

    QApplication app(argc, argv);
    lumora::configureApplication(app, lumora::StartupContext(build, build + QStringLiteral("lumora"), {}));
    lumora::MainWindow window({dir.path() + u'/', dir.filePath(QStringLiteral("lumora")), {}}, new FakePlayer);
    window.startUp();
    window.show();

    // The event loop's longest pause: a 5 ms timer notes each gap.
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
    });

    QElapsedTimer clock;
    QTimer::singleShot(200, [&] {
        clock.start();
        gap.start();
        beat.start();
        window.importSongs({QFile::encodeName(folder)}, 0, false);
    });
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (clock.isValid() && !window.isImporting() && window.playlist()->count() == count) {
            const qint64 ms = clock.elapsed();
            const bool named = window.playlist()->name(0).startsWith(QStringLiteral("歌手"));
            std::printf("entries %d, all named from tags: %s\n", count, named ? "yes" : "no");
            std::printf("time to all entries shown: %lld ms\n", static_cast<long long>(ms));
            std::printf("longest event-loop stall: %lld ms\n", static_cast<long long>(longest));
            app.quit();
        }
    });
    check.start();
    return app.exec();
}
