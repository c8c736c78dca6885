#include "download/DownloadTransfer.h"
#include "net/CurlSupport.h"
#include "search/SearchRequest.h"
#include "support/ScriptedHttpServer.h"
#include "ui/DownloadDialog.h"

#include <QDir>
#include <QLabel>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using testutil::ScriptedHttpServer;

namespace {

const QString Unavailable = QStringLiteral("无法加载网络组件 libcurl");

void keepString(void *) {}

void answerAnything(QTcpSocket *socket, const QByteArray &)
{
    ScriptedHttpServer::answer(socket, ScriptedHttpServer::ok("<html></html>"));
}

} // namespace

// libcurl is opened on first use. This process points LUMORA_CURL_LIBRARY at
// a file that does not exist before anything uses curl, so every search and
// download in it runs without the library.
class TstCurlLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void resolvesTheTable_data();
    void resolvesTheTable();
    void searchFailsBeforeSending();
    void downloadFailsBeforeConnecting();
    void downloadDialogNamesTheLibrary();

private:
    QString missingLibrary() const { return dir_.filePath(QStringLiteral("libcurl.so.4")); }
    QString downloadFolder() const { return dir_.path() + QStringLiteral("/downfile/"); }

    QTemporaryDir dir_;
    ScriptedHttpServer server_{&answerAnything};
};

void TstCurlLoading::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("downfile")));
    qputenv("LUMORA_CURL_LIBRARY", QFile::encodeName(missingLibrary()));
}

void TstCurlLoading::resolvesTheTable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("version"); // -1: the file name as it is
    QTest::addColumn<QString>("reason");

    QTest::newRow("the system's libcurl") << "curl" << 4 << QString();
    QTest::newRow("no such file") << missingLibrary() << -1 << missingLibrary();
    // A library that loads but is no libcurl (an older one lacks functions the same way).
    QTest::newRow("not libcurl") << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6")
                                 << -1 << "curl_global_init";
}

void TstCurlLoading::resolvesTheTable()
{
    QFETCH(QString, file);
    QFETCH(int, version);
    QFETCH(QString, reason);

    QLibrary library;
    if (version < 0)
        library.setFileName(file);
    else
        library.setFileNameAndVersion(file, version);
    curl::Api api;
    api.free = &keepString; // left from before: a failure must not keep it
    QString error;
    const bool resolved = curl::resolveApi(library, api, error);
    QCOMPARE(resolved, reason.isEmpty());
    if (!resolved) {
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!api.global_init && !api.free && !api.easy_setopt && !api.multi_strerror);
        return;
    }
    // Calls through the table reach curl's own functions.
    QCOMPARE(QByteArray(api.easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)), QByteArray("Unsupported protocol"));
    QCOMPARE(QByteArray(api.multi_strerror(CURLM_BAD_HANDLE)), QByteArray("Invalid multi handle"));
    CURL *easy = api.easy_init();
    QVERIFY(easy);
    // A value set through the variadic setopt comes back through getinfo.
    int marker = 0;
    QCOMPARE(api.easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(&marker)), CURLE_OK);
    void *back = nullptr;
    QCOMPARE(api.easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
    QCOMPARE(back, static_cast<void *>(&marker));
    api.easy_cleanup(easy);
}

void TstCurlLoading::searchFailsBeforeSending()
{
    // The first use of curl in this process: the reason goes to the log, once.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot load libcurl: .*libcurl\\.so\\.4")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    SearchRequest request;
    QSignalSpy finished(&request, &SearchRequest::finished);
    QSignalSpy failed(&request, &SearchRequest::failed);
    // Twice: the failed load is remembered, and the request is free again after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        request.get(searchAddress(QString::fromLatin1(server_.origin()), u"x", 1));
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.takeFirst().first().toString(), Unavailable);
        QVERIFY(!request.isRunning());
    }
    QCOMPARE(finished.count(), 0);
    QCOMPARE(server_.connections, 0);
    QVERIFY(!curl::api());
}

void TstCurlLoading::downloadFailsBeforeConnecting()
{
    DownloadTransfer transfer;
    QStringList events;
    connect(&transfer, &DownloadTransfer::connected, this, [&] { events << QStringLiteral("connect"); });
    connect(&transfer, &DownloadTransfer::connectionFailed, this, [&] { events << QStringLiteral("connfail"); });
    connect(&transfer, &DownloadTransfer::statusReport, this, [&] { events << QStringLiteral("progress"); });
    connect(&transfer, &DownloadTransfer::succeeded, this, [&] { events << QStringLiteral("success"); });
    connect(&transfer, &DownloadTransfer::serverError, this, [&] { events << QStringLiteral("failure"); });
    connect(&transfer, &DownloadTransfer::disconnected, this, [&] { events << QStringLiteral("disconnect"); });
    QSignalSpy finished(&transfer, &DownloadTransfer::finished);

    QVERIFY(transfer.get(QString::fromLatin1(server_.origin()) + QStringLiteral("/a.mp3"), downloadFolder(),
                         QStringLiteral("a.mp3")));
    QVERIFY(finished.wait(10000));
    // Ends like every transfer, so whoever waits is released; nothing was tried.
    QCOMPARE(events, QStringList{QStringLiteral("disconnect")});
    QCOMPARE(finished.first().at(0).toString(), Unavailable);
    QCOMPARE(finished.first().at(1).toBool(), false);
    QVERIFY(!transfer.isRunning());
    QCOMPARE(server_.connections, 0);
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TstCurlLoading::downloadDialogNamesTheLibrary()
{
    QPointer<DownloadDialog> dialog =
        new DownloadDialog(dir_.path() + u'/', server_.origin() + "/b.mp3", QByteArrayLiteral("b"));
    auto *transfer = dialog->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QSignalSpy finished(transfer, &DownloadTransfer::finished);
    dialog->start();
    QVERIFY(finished.wait(10000));
    // Not "网络未连接或网络中断": the network is not what failed.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), Unavailable);
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("stopButton"))->isEnabled());
    QCOMPARE(server_.connections, 0);
    delete dialog.data();
}

QTEST_MAIN(TstCurlLoading)
#include "tst_curlloading.moc"
