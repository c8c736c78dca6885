/*
 * Checks that settings are read from and written to an ini file exactly, down to the raw bytes. A
 * test puts known content in a fresh temporary folder, or leaves the file out, then acts through
 * IniFile and compares the value returned or the bytes now on disk. Table-driven tests take their
 * rows from the matching _data function. The last tests make writes fail and expect an Error
 * naming the file, and a file that existed before must keep its old content.
 */
#include "core/Error.h"
#include "core/IniFile.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstIniFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees a
    // file left by another.
    void init();
    void read_data();
    void read();
    void readInteger_data();
    void readInteger();
    void write_data();
    void write();
    void missingFileIsCreated();
    void severalKeysInOneWrite_data();
    void severalKeysInOneWrite();
    void readOnlyFileIsReported();
    void uncreatableFileIsReported();
    void fullDiskKeepsOldFile();

private:
    // Only builds the name. The file does not exist until a test writes it, which
    // missingFileIsCreated() relies on.
    QString path() const { return dir_->filePath(QStringLiteral("lumora.ini")); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TstIniFile::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which deletes its files from
    // disk.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TstIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // read() passes "default" as the fallback, so "default" here means the key was not found,
    // while an empty string means it was found without a value.
    QTest::addColumn<QString>("expected");

    // The lbfile bytes are GBK, not UTF-8. Each hex escape run is ended by a character that is no
    // hex digit, such as "/" or ".", or the compiler would read on into the text.
    const QByteArray file = "; lumora settings\r\n"
                            "[Email]\r\n"
                            "from=a@b.cn\r\n"
                            "[Setup]\r\n"
                            ";top=1\r\n"
                            "  Top = 120  \r\n"
                            "top=999\r\n"
                            "skin=\"/opt/lumora/x-pulse/skin.ini\"\r\n"
                            "lbfile=/home/\xD5\xC5/\xB8\xE8.lpl\r\n"
                            "empty=\r\n"
                            "[Unknown]\r\n"
                            "left=5\r\n";
    // Three lines look alike: ";top=1" is a comment and is passed over, "  Top = 120  " matches
    // without regard to case and gives 120 once trimmed, and the later top=999 is not reached.
    QTest::newRow("first match, blanks trimmed, other case") << file << "setup"
                                                             << "TOP"
                                                             << "120";
    QTest::newRow("quotes removed") << file << "Setup"
                                    << "skin"
                                    << "/opt/lumora/x-pulse/skin.ini";
    QTest::newRow("gbk value") << file << "Setup"
                               << "lbfile" << QStringLiteral("/home/张/歌.lpl");
    QTest::newRow("present but empty") << file << "Setup"
                                       << "empty"
                                       << "";
    // The key does exist, but under [Unknown]. A search that ran past the end of [Setup] would
    // return 5.
    QTest::newRow("key of another section") << file << "Setup"
                                            << "left"
                                            << "default";
    QTest::newRow("other section") << file << "Unknown"
                                   << "left"
                                   << "5";
    QTest::newRow("missing section") << file << "Nope"
                                     << "top"
                                     << "default";
    // Needs its own content, because in the shared file a real Top line follows the comment. Here
    // the commented line is the only candidate, so the fallback proves that it was skipped.
    QTest::newRow("comment is not a key") << QByteArray("[Setup]\n;top=1\n") << "Setup"
                                          << "top"
                                          << "default";
    QTest::newRow("no final line break") << QByteArray("[Setup]\ntop=3") << "Setup"
                                         << "top"
                                         << "3";
    QTest::newRow("lf endings") << QByteArray("[Setup]\ntop=4\n") << "Setup"
                                << "top"
                                << "4";
    // Some editors save with a UTF-8 byte order mark before the first section.
    QTest::newRow("bom before the first section") << QByteArray("\xEF\xBB\xBF[Setup]\r\ninstall=y\r\n") << "Setup"
                                                  << "install"
                                                  << "y";
    // If the mark were left on the first line, the header would not compare equal to [Setup] and
    // the fallback would come back instead of 5.
    QTest::newRow("bom before a first key") << QByteArray("\xEF\xBB\xBF[Setup]\ntop=5") << "Setup"
                                            << "top"
                                            << "5";
}

void TstIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QVERIFY(testutil::writeFile(path(), content));
    QCOMPARE(IniFile(path()).readString(section, key, QStringLiteral("default")), expected);
}

void TstIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << QByteArray("top=120") << 120;
    QTest::newRow("negative") << QByteArray("top=-30") << -30;
    // The 0x prefix selects base 16, so 0x10 is 16.
    QTest::newRow("hex") << QByteArray("top=0x10") << 16;
    // 87 is the fallback passed by readInteger(). Text with trailing letters is refused as a
    // whole; the leading 12 is not used.
    QTest::newRow("not a number") << QByteArray("top=12px") << 87;
    // Unlike readString(), which returns an empty value as it is, the integer reader falls back
    // when there is nothing to convert.
    QTest::newRow("empty") << QByteArray("top=") << 87;
    QTest::newRow("missing") << QByteArray("left=1") << 87;
}

void TstIniFile::readInteger()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    QVERIFY(testutil::writeFile(path(), "[Setup]\n" + line + "\n"));
    QCOMPARE(IniFile(path()).readInteger(QStringLiteral("Setup"), QStringLiteral("top"), 87), expected);
}

void TstIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The whole matching line is rewritten from the caller's spelling, so "  TOP = 1 " becomes
    // "top=87" without its blanks. The section header keeps its own case although "setup" was
    // asked for, and the CRLF endings stay.
    QTest::newRow("replace in place, keeping everything else")
        << QByteArray("; keep me\r\n[Setup]\r\n  TOP = 1 \r\nleft=2\r\n\r\n[Email]\r\nx=1\r\n") << "setup"
        << "top"
        << "87" << QByteArray("; keep me\r\n[Setup]\r\ntop=87\r\nleft=2\r\n\r\n[Email]\r\nx=1\r\n");
    // Reading takes the first match too, so changing the second line instead would make the
    // read-back in write() return 1.
    QTest::newRow("only the first of two matches") << QByteArray("[Setup]\ntop=1\ntop=2\n") << "Setup"
                                                   << "top"
                                                   << "3" << QByteArray("[Setup]\ntop=3\ntop=2\n");
    QTest::newRow("new key goes to the end of its section, before blank lines")
        << QByteArray("[Setup]\ntop=1\n\n[Email]\nx=1\n") << "Setup"
        << "skin"
        << "a" << QByteArray("[Setup]\ntop=1\nskin=a\n\n[Email]\nx=1\n");
    // The old last line has no break, so it must get one before the new line can follow. Both
    // breaks are CRLF, as in the rest of the file.
    QTest::newRow("new key in the last section") << QByteArray("[Setup]\r\ntop=1") << "Setup"
                                                 << "left"
                                                 << "2" << QByteArray("[Setup]\r\ntop=1\r\nleft=2\r\n");
    QTest::newRow("new section at the end") << QByteArray("; only a comment\n") << "Setup"
                                            << "install"
                                            << "y" << QByteArray("; only a comment\n[Setup]\ninstall=y\n");
    QTest::newRow("same key in another section is not touched")
        << QByteArray("[Email]\ntop=1\n[Setup]\n") << "Setup"
        << "top"
        << "5" << QByteArray("[Email]\ntop=1\n[Setup]\ntop=5\n");
    QTest::newRow("gbk value") << QByteArray("[Setup]\n") << "Setup"
                               << "lbfile" << QStringLiteral("/歌.lpl")
                               << QByteArray("[Setup]\nlbfile=/\xB8\xE8.lpl\n");
    QTest::newRow("bom kept, section found behind it") << QByteArray("\xEF\xBB\xBF[Setup]\r\ninstall=n\r\n") << "Setup"
                                                       << "install"
                                                       << "y" << QByteArray("\xEF\xBB\xBF[Setup]\r\ninstall=y\r\n");
    // Two things are added behind the old text: the break that x=1 lacked, then the new header and
    // key. The mark stays at the very start and is not repeated.
    QTest::newRow("bom kept when a section is added")
        << QByteArray("\xEF\xBB\xBF[Email]\nx=1") << "Setup"
        << "install"
        << "y" << QByteArray("\xEF\xBB\xBF[Email]\nx=1\n[Setup]\ninstall=y\n");
    // Only what is written changes: a last line without a break keeps it so
    // unless something now follows it.
    QTest::newRow("last line without a break, key added to an earlier section")
        << QByteArray("[Setup]\ntop=1\n[Email]\nx=1") << "Setup"
        << "left"
        << "2" << QByteArray("[Setup]\ntop=1\nleft=2\n[Email]\nx=1");
    QTest::newRow("last line without a break, replaced") << QByteArray("[Setup]\r\ntop=1") << "Setup"
                                                         << "top"
                                                         << "2" << QByteArray("[Setup]\r\ntop=2");
    // The last line holds only two blanks. It counts as a blank line, so the key goes above it,
    // and it still ends without a break.
    QTest::newRow("last line without a break, blank, key added before it")
        << QByteArray("[Setup]\ntop=1\n  ") << "Setup"
        << "left"
        << "2" << QByteArray("[Setup]\ntop=1\nleft=2\n  ");
    // The section has no lines of its own, so the header itself needs a break first, or the key
    // would be joined to "[Setup]".
    QTest::newRow("section header as last line without a break")
        << QByteArray("[Email]\nx=1\n[Setup]") << "Setup"
        << "left"
        << "2" << QByteArray("[Email]\nx=1\n[Setup]\nleft=2\n");
    // A value is one line: breaks in it cannot start keys or sections.
    QTest::newRow("line breaks in a value")
        << QByteArray("[Email]\n[Setup]\nskin=a\n") << "Email"
        << "fxm"
        << "me\r\n[Setup]\rskin=evil\nx" << QByteArray("[Email]\nfxm=me [Setup] skin=evil x\n[Setup]\nskin=a\n");
}

void TstIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QVERIFY(testutil::writeFile(path(), before));
    // One object does both the write and the read-back, so a value it had kept from before the
    // write would show up as a difference.
    IniFile ini(path());
    ini.writeString(section, key, value);
    QCOMPARE(testutil::readFile(path()), after);
    // What is read back is what was written, line breaks as blanks.
    QCOMPARE(
        ini.readString(section, key, QString()),
        QString(value).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' '));
}

void TstIniFile::severalKeysInOneWrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Empty content stands for a file that does not exist; the test then skips writing it.
    QTest::newRow("no file") << QByteArray() << QByteArray("[Setup]\ntop=90\nleft=7\nlbfile=/a b.lpl\n");
    // Both [setup] and [Setup] match, and the first one takes every key. LEFT is replaced where it
    // stands, while top and lbfile are appended in list order before the blank line. The top=2 in
    // the second section stays.
    QTest::newRow("keys replaced in place, comments kept")
        << QByteArray("; mine\r\n[setup]\r\nLEFT = 1\r\n\r\n[Email]\r\nedtto=x\r\n[Setup]\r\ntop=2\r\n")
        << QByteArray("; mine\r\n[setup]\r\nleft=7\r\ntop=90\r\nlbfile=/a "
                      "b.lpl\r\n\r\n[Email]\r\nedtto=x\r\n[Setup]\r\ntop=2\r\n");
    QTest::newRow("section added after a last line without a break")
        << QByteArray("[Email]\nedtto=x") << QByteArray("[Email]\nedtto=x\n[Setup]\ntop=90\nleft=7\nlbfile=/a b.lpl\n");
}

void TstIniFile::severalKeysInOneWrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    if (!before.isEmpty())
        QVERIFY(testutil::writeFile(path(), before));
    const QList<std::pair<QString, QString>> setup{{QStringLiteral("top"), QStringLiteral("90")},
                                                   {QStringLiteral("left"), QStringLiteral("7")},
                                                   {QStringLiteral("lbfile"), QStringLiteral("/a b.lpl")}};
    IniFile(path()).writeStrings(QStringLiteral("Setup"), setup);
    QCOMPARE(testutil::readFile(path()), after);

    // The same as one key at a time.
    const QString other = dir_->filePath(QStringLiteral("other.ini"));
    if (!before.isEmpty())
        QVERIFY(testutil::writeFile(other, before));
    for (const auto &[key, value] : setup)
        IniFile(other).writeString(QStringLiteral("Setup"), key, value);
    QCOMPARE(testutil::readFile(other), after);

    // A failed write changes none of them.
    QVERIFY(testutil::writeFile(path(), before));
    // The outcome is carried out in a flag because a QVERIFY inside the lambda would return only
    // from the lambda, not from the test.
    bool thrown = false;
    // Every expected result is far longer than 4 bytes, so the write cannot complete. The starting
    // content is written before the limit applies.
    testutil::withFileSizeLimit(4, [&] {
        try {
            IniFile(path()).writeStrings(QStringLiteral("Setup"), setup);
        } catch (const Error &) {
            thrown = true;
        }
    });
    QVERIFY(thrown);
    QCOMPARE(testutil::readFile(path()), before);
}

void TstIniFile::missingFileIsCreated()
{
    IniFile ini(path());
    // Reading a file that does not exist gives the fallback and raises no error.
    QCOMPARE(ini.readInteger(QStringLiteral("Setup"), QStringLiteral("left"), 349), 349);
    QCOMPARE(ini.readString(QStringLiteral("Setup"), QStringLiteral("install"), QStringLiteral("n")),
             QStringLiteral("n"));
    ini.writeInteger(QStringLiteral("Setup"), QStringLiteral("left"), -12);
    ini.writeString(QStringLiteral("Setup"), QStringLiteral("install"), QStringLiteral("y"));
    // A new file gets LF endings, and the second write finds the section made by the first instead
    // of adding another.
    QCOMPARE(testutil::readFile(path()), QByteArray("[Setup]\nleft=-12\ninstall=y\n"));
}

void TstIniFile::readOnlyFileIsReported()
{
    const QByteArray before = "[Setup]\ntop=1\n";
    QVERIFY(testutil::writeFile(path(), before));
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The other user must be able to enter the folder and create files in it. The refusal then has
    // to come from the file's own mode, even for a writer that would replace the file by renaming
    // a new one over it.
    QFile::setPermissions(dir_->path(),
                          QFile::permissions(dir_->path()) | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString file = path();
    // Root ignores permission bits, so the write is tried as an ordinary user. The lambda yields
    // true only for an Error with the exact message; a write that succeeds gives false.
    const bool reported = testutil::asUnprivilegedUser([&file] {
        try {
            IniFile(file).writeString(QStringLiteral("Setup"), QStringLiteral("top"), QStringLiteral("2"));
        } catch (const Error &e) {
            return e.message() == QStringLiteral("Unable to write to ") + file;
        }
        return false;
    });
    QVERIFY(reported);
    QCOMPARE(testutil::readFile(path()), before);
}

void TstIniFile::uncreatableFileIsReported()
{
    // The folder "missing" is not there, and the write is expected to fail rather than create it.
    const QString file = dir_->filePath(QStringLiteral("missing/lumora.ini"));
    try {
        IniFile(file).writeString(QStringLiteral("Setup"), QStringLiteral("top"), QStringLiteral("2"));
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + file);
    }
}

void TstIniFile::fullDiskKeepsOldFile()
{
    // A write far smaller than Qt's file buffer: the failure must still be
    // seen, and the old file must stay whole.
    const QByteArray before = "[Setup]\ntop=87\nleft=349\ninstall=y\n[Settings]\nSearchServiceSite=http://s.example\n";
    QVERIFY(testutil::writeFile(path(), before));
    bool thrown = false;
    testutil::withFileSizeLimit(16, [&] {
        try {
            IniFile(path()).writeString(QStringLiteral("Setup"), QStringLiteral("top"), QStringLiteral("90"));
        } catch (const Error &e) {
            // An Error with another message leaves the flag false, so the wording is checked along
            // with the failure.
            thrown = e.message() == QStringLiteral("Unable to write to ") + path();
        }
    });
    QVERIFY(thrown);
    QCOMPARE(testutil::readFile(path()), before);
}

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
