// A 1 GiB download over loopback with DownloadTransfer against curl -o of the
// same file from the same server (python3 -m http.server), best of several
// runs each.
#include "download/DownloadTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

using namespace lumora;

namespace {

constexpr double Floor = 0.9; // our throughput ÷ curl's, at least
// Also the test of a complete file: the source and both downloads are compared with this size.
constexpr qint64 Size = qint64(1) << 30;

// Leaves a source that already has the full size as it is, so later runs skip the 1 GiB write.
bool makeSource(const QString &path)
{
    QFile f(path);
    if (f.size() == Size)
        return true;
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    // i * 31 alone would repeat every 256 bytes; adding i / 4099 shifts the pattern as the block
    // goes on. The largest product, about 32.5 million, fits an int.
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 + i / 4099);
    for (qint64 done = 0; done < Size; done += block.size())
        f.write(block);
    return true;
}

// Port 0 lets the system pick an unused port. The listening socket closes when s goes out of
// scope, which leaves the number for the Python server to bind.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = QStringLiteral("/tmp/lumora-bench-download");
    const QString served = root + QStringLiteral("/served");
    const QString out = root + QStringLiteral("/out/");
    QDir().mkpath(served);
    QDir().mkpath(out);
    if (!makeSource(served + QStringLiteral("/song.mp3"))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(served));
        return 2;
    }

    const quint16 port = freePort();
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), served});
    // The server process needs time before it listens, so connections are tried until one
    // succeeds, with 100 ms between tries. Otherwise its start-up would fall into the first timed
    // run.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(100);
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/song.mp3").arg(port);

    const int runs = 3;
    double oursBest = 1e30;
    double curlBest = 1e30;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        // Removed before the clock starts, so deletion is not timed and a file left from the
        // previous run cannot pass the size check.
        QFile::remove(out + QStringLiteral("curl.mp3"));
        QElapsedTimer t;
        t.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), out + QStringLiteral("curl.mp3"), url});
        // -1 means no time limit. The measured time covers starting the curl process as well as
        // the transfer.
        curl.waitForFinished(-1);
        curlBest = std::min(curlBest, t.nsecsElapsed() / 1e9);
        ok = ok && QFile(out + QStringLiteral("curl.mp3")).size() == Size;

        QFile::remove(out + QStringLiteral("song.mp3"));
        DownloadTransfer transfer;
        QEventLoop loop;
        QString error;
        // Connected before get() so that the result is caught. The handler keeps the error text,
        // which is empty on success, and ends the loop that the transfer runs in.
        QObject::connect(&transfer, &DownloadTransfer::finished, &loop, [&](const QString &e) {
            error = e;
            loop.quit();
        });
        t.restart();
        transfer.get(url, out, QStringLiteral("song.mp3"));
        loop.exec();
        oursBest = std::min(oursBest, t.nsecsElapsed() / 1e9);
        ok = ok && error.isEmpty() && QFile(out + QStringLiteral("song.mp3")).size() == Size;
    }
    server.terminate();
    server.waitForFinished();
    QFile::remove(out + QStringLiteral("curl.mp3"));
    QFile::remove(out + QStringLiteral("song.mp3"));

    const double mib = double(Size) / (1 << 20);
    // The size cancels out, leaving curl's time over ours. With 0.5 s for ours and 0.4 s for curl,
    // the rates are 2048 and 2560 MiB/s and the ratio is 0.80, below the floor.
    const double ratio = (mib / oursBest) / (mib / curlBest);
    std::printf(
        "1 GiB over loopback: DownloadTransfer %.0f MiB/s, curl -o %.0f MiB/s: ratio %.2f (floor: at least %.2f) %s\n",
        mib / oursBest, mib / curlBest, ratio, Floor, ratio >= Floor ? "OK" : "BELOW FLOOR");
    // The exit status tells whether every download arrived whole; the ratio is only printed.
    return ok ? 0 : 1;
}
