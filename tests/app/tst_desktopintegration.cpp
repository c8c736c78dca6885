/*
 * Runs the file type registration and desktop shortcut code against a throwaway home folder and
 * judges it by the files left there. Before a test, init() points HOME and the XDG variables at a
 * new temporary directory, so the code under test and the programs it starts resolve their folders
 * inside it. The tests then call registerFileType() or placeDesktopShortcut() and read back the
 * MIME package, desktop entry, mimeapps.list or shortcut. One test goes further and lets the gio
 * tool open a list file through the registration; two others make writing fail.
 */
#include "app/DesktopIntegration.h"
#include "core/Error.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstDesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void registrationRules_data();
    void registrationRules();
    void registerFileTypeWritesTypeAndCommand();
    void registerFileTypeWithoutIcon();
    void openingListFileStartsProgram();
    void unwritableDataFolderIsReported();
    void fullDiskKeepsOldFiles();
    void placeDesktopShortcutReplacesShortcut();

private:
    // Names the path without creating it. Tests rely on this: a folder found here was made by the
    // code under test or by the test itself.
    QString dataHome() const { return home_->filePath(QStringLiteral("data")); }
    QString configHome() const { return home_->filePath(QStringLiteral("config")); }
    QStringList filesUnder(const QString &folder) const;
    // Owns the temporary directory of the current test. Assigning a new one in init() destroys the
    // previous object, which deletes its folder with all contents.
    std::unique_ptr<QTemporaryDir> home_;
};

// Qt Test calls this before each test function and again before each data row, so rows of
// registrationRules() cannot see one another's files.
void TstDesktopIntegration::init()
{
    // Every test gets a desktop of its own; nothing reaches the real one.
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // These change the environment of the whole test process, and child processes such as gio
    // inherit them.
    qputenv("HOME", home_->path().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    QVERIFY(QDir().mkpath(home_->filePath(QStringLiteral("Desktop"))));
}

// Lists files at any depth but not folders, so empty folders leave the result empty. A folder that
// does not exist gives an empty list too.
QStringList TstDesktopIntegration::filesUnder(const QString &folder) const
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Feeds registrationRules(), which Qt Test pairs with this function by the _data suffix. In rows
// with registered false the two expected names stay empty, because they are not compared.
void TstDesktopIntegration::registrationRules_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("expectedExt");
    QTest::addColumn<QString>("expectedType");

    QTest::newRow("as called at start") << ".lpl"
                                        << "lumorafile"
                                        << "/opt/lumora/lumora" << true << ".lpl"
                                        << "lumorafile";
    QTest::newRow("two dots") << "..lpl"
                              << "lumorafile"
                              << "/p" << true << ".lpl"
                              << "lumorafile";
    QTest::newRow("no dot") << "lpl"
                            << "lumorafile"
                            << "/p" << true << ".lpl"
                            << "lumorafile";
    // Dots go wherever they stand and a single one is put in front: ".l.p.l" becomes "lpl", then
    // ".lpl".
    QTest::newRow("dots inside are removed too") << ".l.p.l"
                                                 << "t"
                                                 << "/p" << true << ".lpl"
                                                 << "t";
    // The fallback name is built from the extension without its dot: "lpl" plus "_auto_file".
    QTest::newRow("empty type name") << ".lpl"
                                     << ""
                                     << "/p" << true << ".lpl"
                                     << "lpl_auto_file";
    // Nothing is left once the dots are removed, so this counts as an empty extension and gives no
    // registration.
    QTest::newRow("dots only") << "..."
                               << "lumorafile"
                               << "/p" << false << ""
                               << "";
    QTest::newRow("empty extension") << ""
                                     << "lumorafile"
                                     << "/p" << false << ""
                                     << "";
    QTest::newRow("empty program") << ".lpl"
                                   << "lumorafile"
                                   << "" << false << ""
                                   << "";
}

void TstDesktopIntegration::registrationRules()
{
    QFETCH(QString, ext);
    QFETCH(QString, typeName);
    QFETCH(QString, program);
    QFETCH(bool, registered);
    QFETCH(QString, expectedExt);
    QFETCH(QString, expectedType);

    // The computed registration is checked first, then the same input goes through
    // registerFileType() to show that the files on disk follow the same rules.
    const auto reg = fileTypeRegistration(ext, typeName, QStringLiteral("d"), QStringLiteral("i"), program);
    QCOMPARE(reg.has_value(), registered);
    if (reg) {
        QCOMPARE(reg->ext, expectedExt);
        QCOMPARE(reg->typeName, expectedType);
    }

    registerFileType(ext, typeName, QStringLiteral("d"), QString(), program);
    // A refused row must leave no file at all. The Desktop folder from init() does not disturb
    // this, since only files are listed.
    QCOMPARE(filesUnder(home_->path()).isEmpty(), !registered);
    if (registered) {
        QVERIFY(QFile::exists(dataHome() + QStringLiteral("/mime/packages/") + expectedType + QStringLiteral(".xml")));
        QVERIFY(
            QFile::exists(dataHome() + QStringLiteral("/applications/") + expectedType + QStringLiteral(".desktop")));
    }
}

void TstDesktopIntegration::registerFileTypeWritesTypeAndCommand()
{
    const QString icon = QStringLiteral(LUMORA_SOURCE_DIR "/data/lumora.svg");
    QVERIFY(QFile::exists(icon));
    // The space in the path is deliberate: it makes the quoting of the Exec line checked below
    // matter.
    const QString program = QStringLiteral("/opt/my programs/lumora");

    // Another program's association is replaced; its other defaults stay.
    QVERIFY(QDir().mkpath(configHome()));
    QVERIFY(testutil::writeFile(configHome() + QStringLiteral("/mimeapps.list"),
                                "[Default Applications]\n"
                                "text/html=firefox.desktop\n"
                                "application/x-lumorafile=other.desktop\n"));

    registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"), icon,
                     program);

    const QString xml =
        QString::fromUtf8(testutil::readFile(dataHome() + QStringLiteral("/mime/packages/lumorafile.xml")));
    QVERIFY(xml.contains(QStringLiteral("<mime-type type=\"application/x-lumorafile\">")));
    QVERIFY(xml.contains(QStringLiteral("<comment>Lumora列表文件</comment>")));
    QVERIFY(xml.contains(QStringLiteral("<glob pattern=\"*.lpl\"/>")));
    QVERIFY(xml.contains(QStringLiteral("<icon name=\"application-x-lumorafile\"/>")));
    QVERIFY(
        QFile::exists(dataHome() + QStringLiteral("/icons/hicolor/scalable/mimetypes/application-x-lumorafile.svg")));

    const QString app =
        QString::fromUtf8(testutil::readFile(dataHome() + QStringLiteral("/applications/lumorafile.desktop")));
    // The newlines on both sides pin the complete line. The quotes enclose the program path alone,
    // and %f, which stands for the opened file, stays outside them.
    QVERIFY2(app.contains(QStringLiteral("\nExec=\"/opt/my programs/lumora\" %f\n")), qPrintable(app));
    QVERIFY(app.contains(QStringLiteral("\nMimeType=application/x-lumorafile;\n")));
    // The desktop entry carries the icon's full path, while the MIME package refers to it by its
    // theme name.
    QVERIFY(app.contains(QStringLiteral("\nIcon=") + icon + u'\n'));

    // Comparing the whole file also catches a duplicate entry, a changed order or a lost line,
    // which a search for the new line would miss.
    QCOMPARE(testutil::readFile(configHome() + QStringLiteral("/mimeapps.list")),
             QByteArray("[Default Applications]\n"
                        "text/html=firefox.desktop\n"
                        "application/x-lumorafile=lumorafile.desktop\n"));

    // Repeating the step changes nothing.
    registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"), icon,
                     program);
    QCOMPARE(testutil::readFile(dataHome() + QStringLiteral("/applications/lumorafile.desktop")), app.toUtf8());
}

void TstDesktopIntegration::registerFileTypeWithoutIcon()
{
    // Extension without a dot and no type name: the files are expected under the fallback name
    // lpl_auto_file.
    registerFileType(QStringLiteral("lpl"), QString(), QStringLiteral("d"), QString(), QStringLiteral("/p/lumora"));
    const QByteArray xml = testutil::readFile(dataHome() + QStringLiteral("/mime/packages/lpl_auto_file.xml"));
    const QByteArray app = testutil::readFile(dataHome() + QStringLiteral("/applications/lpl_auto_file.desktop"));
    QVERIFY(xml.contains("application/x-lpl_auto_file"));
    QVERIFY(!xml.contains("<icon"));
    // Must come before the check for a missing Icon line, which an empty or unread file would pass
    // as well.
    QVERIFY(!app.isEmpty());
    QVERIFY(!app.contains("Icon="));
    QVERIFY(!QDir(dataHome() + QStringLiteral("/icons")).exists());
}

void TstDesktopIntegration::openingListFileStartsProgram()
{
    // A missing gio fails the test instead of skipping it, so the gap cannot go unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QFAIL("gio (libglib2.0-bin) is needed to open a file the way a file manager does");

    // A stand-in program that records the arguments it was started with.
    const QString folder = home_->filePath(QStringLiteral("my programs"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/lumora");
    const QString record = home_->filePath(QStringLiteral("arguments.txt"));
    // The script prints each argument on a line of its own. A path split at its space would
    // therefore show up as two lines.
    QVERIFY(testutil::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.toUtf8() + "\"\n"));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);

    registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"), QString(),
                     program);

    const QString list = home_->filePath(QStringLiteral("我的 歌.lpl"));
    // The content is nothing but zero bytes, so it is the name that has to lead to the registered
    // type. That name holds a space and non-ASCII letters to test how the path is passed on.
    QVERIFY(testutil::writeFile(list, QByteArray(357, '\0')));
    QCOMPARE(QMimeDatabase().mimeTypeForFile(list).name(), QStringLiteral("application/x-lumorafile"));

    QProcess query;
    query.start(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("application/x-lumorafile")});
    QVERIFY(query.waitForFinished(15000));
    QVERIFY2(query.readAllStandardOutput().contains("lumorafile.desktop"), "not the type's default application");

    QProcess open;
    open.start(QStringLiteral("gio"), {QStringLiteral("open"), list});
    QVERIFY(open.waitForFinished(15000));
    // The opened program may still be running when gio has ended, so the record is read repeatedly
    // until it matches or 15 seconds pass. Equality with one line means exactly one argument
    // arrived, unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(testutil::readFile(record), list.toUtf8() + '\n', 15000);
}

void TstDesktopIntegration::unwritableDataFolderIsReported()
{
    // XDG_DATA_HOME names a file: the type cannot be written.
    QVERIFY(testutil::writeFile(dataHome(), "not a folder"));
    QVERIFY_THROWS_EXCEPTION(Error, registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"),
                                                     QStringLiteral("d"), QString(), QStringLiteral("/p")));
    // The later writes were not made.
    QVERIFY(!QFile::exists(configHome() + QStringLiteral("/mimeapps.list")));
}

void TstDesktopIntegration::fullDiskKeepsOldFiles()
{
    const QString package = dataHome() + QStringLiteral("/mime/packages/lumorafile.xml");
    QVERIFY(QDir().mkpath(QFileInfo(package).absolutePath()));
    // Written before the limit applies, so that there is a complete old file to lose.
    QVERIFY(testutil::writeFile(package, "old package"));
    bool thrown = false;
    testutil::withFileSizeLimit(16, [&] {
        // The exception is caught inside the callback, so it does not travel through
        // withFileSizeLimit(). The outcome leaves through the captured flag, because a QVERIFY
        // here would return from the lambda only.
        try {
            registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"),
                             QString(), QStringLiteral("/p/lumora"));
        } catch (const Error &e) {
            // The message has to begin with the package's path, which ties the error to this file
            // and not to another one being written.
            thrown = e.message().startsWith(package);
        }
    });
    QVERIFY(thrown);
    // Opening the old file for writing in place would already have emptied it, so its unchanged
    // text shows that the failed write left it alone.
    QCOMPARE(testutil::readFile(package), QByteArray("old package"));
}

void TstDesktopIntegration::placeDesktopShortcutReplacesShortcut()
{
    const QString shortcut = home_->filePath(QStringLiteral("Desktop/Lumora.desktop"));
    QVERIFY(testutil::writeFile(shortcut, "stale"));
    // The three arguments are the program, its working folder and the icon; they come back below
    // as Exec, Path and Icon.
    placeDesktopShortcut(QStringLiteral("/opt/my programs/lumora"), QStringLiteral("/opt/my programs/"),
                         QStringLiteral("/opt/my programs/lumora.svg"));
    const QByteArray entry = testutil::readFile(shortcut);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nName=Lumora\n"));
    // The closing newline directly after the quote means no %f here: the shortcut starts the
    // program without a file.
    QVERIFY(entry.contains("\nExec=\"/opt/my programs/lumora\"\n"));
    QVERIFY(entry.contains("\nPath=/opt/my programs/\n"));
    QVERIFY(entry.contains("\nIcon=/opt/my programs/lumora.svg\n"));
    // Masking leaves a non-zero value only if the owner may execute the shortcut.
    QVERIFY(QFile::permissions(shortcut) & QFile::ExeOwner);

    // No desktop folder: no shortcut and no error.
    QVERIFY(QDir(home_->filePath(QStringLiteral("Desktop"))).removeRecursively());
    placeDesktopShortcut(QStringLiteral("/p/lumora"), QStringLiteral("/p/"), QString());
    QVERIFY(!QFile::exists(shortcut));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstDesktopIntegration)
#include "tst_desktopintegration.moc"
