#include "playlist/ListFile.h"
#include "playlist/ListSession.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "support/ListFixtures.h"
#include "support/TestUtil.h"
#include "ui/DialogAnswerer.h"
#include "ui/ListCommands.h"

#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace lumora;

namespace {

using testutil::entriesOf;
using testutil::namesIn;

// Clicks a message box's button: a standard one by its name, another by its text.
void click(QMessageBox *box, const QString &answer)
{
    const QMessageBox::StandardButton standard = answer == QLatin1String("Yes")      ? QMessageBox::Yes
                                                 : answer == QLatin1String("No")     ? QMessageBox::No
                                                 : answer == QLatin1String("Cancel") ? QMessageBox::Cancel
                                                                                     : QMessageBox::NoButton;
    for (QAbstractButton *button : box->buttons()) {
        if (standard != QMessageBox::NoButton ? box->standardButton(button) == standard : button->text() == answer) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + answer));
}

} // namespace

// The list commands on a plain window, without the main window around them.
class TstListCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void questionsOfTheSave_data();
    void questionsOfTheSave();

private:
    QString at(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QWidget> window_;
    PlaylistModel *list_ = nullptr;
    ListSession *session_ = nullptr;
    ListCommands *commands_ = nullptr;
};

void TstListCommands::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkpath(at(QStringLiteral("data"))));
    window_ = std::make_unique<QWidget>();
    list_ = new PlaylistModel(window_.get());
    session_ = new ListSession(list_, at(QStringLiteral("data/")), window_.get());
    commands_ = new ListCommands(session_, list_, new SongImportQueue(list_, window_.get()), window_.get());
}

void TstListCommands::questionsOfTheSave_data()
{
    QTest::addColumn<bool>("doubtful");      // a file whose records are no list's, else one changed by another program
    QTest::addColumn<QString>("answer");     // the button clicked; "" when nobody is there to answer
    QTest::addColumn<bool>("saved");         // what saveCurrentList() says
    QTest::addColumn<QStringList>("file");   // the names in the file opened, after the save; "-" for its own bytes
    QTest::addColumn<QString>("savedUnder"); // "beside", "chosen" or "" for the file opened

    const QStringList ours{QStringLiteral("刘德华-冰雨"), QStringLiteral("added")};
    const QStringList theirs{QStringLiteral("王菲-红豆")};
    QTest::newRow("doubtful: saved under a chosen name")
        << true << QStringLiteral("Yes") << true << QStringList{QStringLiteral("-")} << QStringLiteral("chosen");
    QTest::newRow("doubtful: changes let go")
        << true << QStringLiteral("No") << true << QStringList{QStringLiteral("-")} << QString();
    QTest::newRow("doubtful: cancelled") << true << QStringLiteral("Cancel") << false
                                         << QStringList{QStringLiteral("-")} << QString();
    QTest::newRow("doubtful: nobody to ask")
        << true << QString() << true << QStringList{QStringLiteral("-")} << QStringLiteral("beside");
    QTest::newRow("changed: overwritten") << false << QStringLiteral("覆盖") << true << ours << QString();
    QTest::newRow("changed: saved beside")
        << false << QStringLiteral("另存") << true << theirs << QStringLiteral("beside");
    QTest::newRow("changed: cancelled") << false << QStringLiteral("Cancel") << false << theirs << QString();
    QTest::newRow("changed: nobody to ask") << false << QString() << true << theirs << QStringLiteral("beside");
}

// A list that must not be written unasked is written only where the answer
// says, and the list is named for the file it went to.
void TstListCommands::questionsOfTheSave()
{
    QFETCH(bool, doubtful);
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    QFETCH(QStringList, file);
    QFETCH(QString, savedUnder);
    const QString opened = at(QStringLiteral("rock.lpl"));
    const QByteArray letter = QByteArray("Dear friend, this letter is not a list at all.\n").repeated(40);
    if (doubtful)
        QVERIFY(testutil::writeFile(opened, letter));
    else
        writeListFile(opened, entriesOf({QStringLiteral("刘德华-冰雨")}));
    QSignalSpy named(commands_, &ListCommands::listNamed);
    QVERIFY(commands_->openAtStart(opened));
    QCOMPARE(named.takeFirst().value(0).toString(), QStringLiteral("rock.lpl"));
    QCOMPARE(session_->isReadOnly(), doubtful);
    list_->append(QStringLiteral("added"), QStringLiteral("/music/added.mp3"));
    if (!doubtful) {
        // Another program replaces the file: new bytes under a new inode.
        const QString other = opened + QStringLiteral(".other");
        writeListFile(other, entriesOf({QStringLiteral("王菲-红豆")}));
        QVERIFY(QFile::remove(opened));
        QVERIFY(QFile::rename(other, opened));
    }
    const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
    const QString chosen = at(QStringLiteral("chosen.lpl"));

    std::optional<bool> result;
    QString told;
    if (answer.isEmpty()) {
        commands_->setUnattended(true);
        result = commands_->saveCurrentList();
    } else {
        // The message that the list went beside comes after the question.
        std::optional<DialogAnswerer<QMessageBox>> besideBox;
        DialogAnswerer<QMessageBox> question([&](QMessageBox *box) {
            besideBox.emplace([&told](QMessageBox *next) {
                told = next->objectName();
                next->accept();
            });
            click(box, answer);
        });
        DialogAnswerer<QFileDialog> name([&chosen](QFileDialog *dialog) { chooseFile(dialog, chosen); });
        result = commands_->saveCurrentList();
        QVERIFY(question.answered());
        QCOMPARE(name.answered(), savedUnder == QLatin1String("chosen"));
    }
    QCOMPARE(*result, saved);

    QStringList added = QDir(dir_->path()).entryList(QDir::Files);
    for (const QString &kept : before)
        added.removeOne(kept);
    if (file == QStringList{QStringLiteral("-")})
        QCOMPARE(testutil::readFile(opened), letter);
    else
        QCOMPARE(namesIn(opened), file);
    if (savedUnder.isEmpty()) {
        QCOMPARE(added, QStringList());
        QCOMPARE(named.size(), 0);
        QCOMPARE(session_->file(), opened);
        return;
    }
    QCOMPARE(added.size(), 1);
    const QString written = at(added.constFirst());
    if (savedUnder == QLatin1String("chosen"))
        QCOMPARE(written, chosen);
    else
        QVERIFY2(added.constFirst().startsWith(QLatin1String("rock-")), qPrintable(added.constFirst()));
    QCOMPARE(session_->file(), written);
    QCOMPARE(named.size(), 1);
    // Named up to the first ".", as the caption shows lists.
    QCOMPARE(named.takeFirst().value(0).toString(), added.constFirst().section(u'.', 0, 0));
    // Told of only when it went beside, and only to someone there.
    QCOMPARE(told,
             savedUnder == QLatin1String("beside") && !answer.isEmpty() ? QStringLiteral("savedBesideBox") : QString());
    QCOMPARE(namesIn(written).constLast(), QStringLiteral("added"));
}

QTEST_MAIN(TstListCommands)
#include "tst_listcommands.moc"
