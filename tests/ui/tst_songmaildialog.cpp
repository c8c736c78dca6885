/*
 * Drives the song mail dialog through a real main window and checks what it shows, stores and puts
 * on the wire. The peer is a scripted SMTP server inside the test process or, in the last test, a
 * Python program. Each test gets a fresh folder from init(), builds the window with start() and
 * reaches the dialog through openDialog(); a delivery also needs the server's address in the ini
 * file or typed into a prompt. Modal dialogs block the code that raised them, so the answering
 * helpers must already exist when the button is pressed. Results are read from widgets by object
 * name, from the server's records and from the files.
 */
#include "core/IniFile.h"
#include "mail/PasswordStore.h"
#include "mail/SmtpClient.h"
#include "mail/SongMessage.h"
#include "playlist/ListFile.h"
#include "skin/SkinFrame.h"
#include "support/FakePlayer.h"
#include "support/ScriptedSmtpServer.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/SongMailDialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lumora;
using testutil::ScriptedSmtpServer;

namespace {

// Serves both as the playlist title of row 0 and as the key of its lyrics in the database, so the
// two must stay the same text for the lyrics to be found.
const QString LiuDehua = QStringLiteral("刘德华-忘情水");
// Three lines, which the tests count as three lines of the mail body. The line ends are CRLF,
// while the edit box gives back plain "\n".
const QString LiuLyrics = QStringLiteral("今天我\r\n寒夜里看雪飘过\r\n怀着冷却了的心窝飘远方");
// Mixes ASCII with Chinese so that the encoding shows: the Chinese part has different bytes in GBK
// and in UTF-8, and a wrong choice changes the Base64 text sent at login.
const QString Password = QStringLiteral("s3cret-密码");

// Answers modal dialogs of type D while it lives, as a user would, from
// inside their own event loops.
template <typename D> class ModalAnswers
{
public:
    // Polls instead of waiting for a signal: while a modal dialog runs its own event loop the
    // timer still fires there, so the answer is given although the code that opened the dialog has
    // not returned. Create it before the action that raises the dialog.
    explicit ModalAnswers(std::function<void(D *)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(10);
        // The lambda holds `this` without a context object. That works because the sender is a
        // member: the connection ends with timer_, so no tick can arrive after this object is
        // gone.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A modal widget of another type casts to null and is left alone, so helpers for input
            // dialogs and for message boxes can live side by side.
            if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
                // One answer per dialog: if it is still up at the next tick, it is not answered
                // again. last_ is set before the call because the answer may close the dialog.
                if (dialog != last_) {
                    last_ = dialog;
                    answer_(dialog);
                }
            }
        });
        timer_.start();
    }

private:
    // Declared before timer_, so it is destroyed after it and outlives the last tick that could
    // call it.
    std::function<void(D *)> answer_;
    QTimer timer_;
    // Turns null when the dialog is destroyed, so a later dialog that happens to get the same
    // address still counts as new.
    QPointer<D> last_;
};

// Answers the input dialogs that come one after another with `answers` in
// order (a null text cancels), noting each dialog's name and prompt.
class InputAnswers
{
public:
    // Takes answers from the front of the list, one per dialog. The lambda uses `asked` and
    // answers_, which are declared before modal_ and therefore exist before polling starts and
    // until after it stops.
    explicit InputAnswers(QStringList answers)
        : answers_(std::move(answers)), modal_([this](QInputDialog *d) {
            asked << d->objectName() + QStringLiteral(": ") + d->labelText();
            // Once the list is used up a further dialog is cancelled rather than left hanging. It
            // is still noted in `asked`, so a test that compares the count sees the extra
            // question.
            const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
            // Tests for null, not for empty: an empty but non-null text would be accepted as if
            // the user had confirmed an empty field.
            if (answer.isNull()) {
                d->reject();
            } else {
                d->setTextValue(answer);
                d->accept();
            }
        })
    {}
    QStringList asked; // "objectName: prompt"
    // Tells that no answer is left over. It does not reveal surplus dialogs; for those compare the
    // size of `asked`.
    bool done() const { return answers_.isEmpty(); }

private:
    QStringList answers_;
    ModalAnswers<QInputDialog> modal_;
};

// Dismisses message boxes as they come, noting their name and text.
class BoxAnswers
{
public:
    BoxAnswers()
        : modal_([this](QMessageBox *box) {
            seen << box->objectName() + QStringLiteral(": ") + box->text();
            // Runs before accept(), while the box is still up and its caller is still blocked, so
            // a test can look at the window or let the server act in that state.
            if (whileShown)
                whileShown();
            box->accept();
        })
    {}
    QStringList seen; // "objectName: text"
    // Optional; when empty the box is noted and dismissed at once. It may run an event loop of its
    // own, as the flood test does.
    std::function<void()> whileShown;

private:
    ModalAnswers<QMessageBox> modal_;
};

} // namespace

// Holds the state of one test: the folder and the window that works in it. The slots are
// independent of each other, since both are rebuilt around each of them and around each data row.
class TstSongMailDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensForTheSelectedEntry();
    void layout();
    void checks_data();
    void checks();
    void remembersAddresses();
    void refusedSettingsWriteKeepsTheDialogOpen();
    void deliveryShowsStatusAndGauge();
    void failuresShowInTheStatus_data();
    void failuresShowInTheStatus();
    void floodWhileTheSuccessBoxIsUp();
    void overlongReplyIsInTheTooltip();
    void unencryptedLoginAskedOncePerHost();
    void wrappedLinesCountAsLines();
    void emptySettingsAreAskedFor();
    void realServerReceivesTheCard();

private:
    // Ends in a slash, so file names are appended to it directly.
    QString pf() const { return dir_->path() + u'/'; }
    QString ini() const { return pf() + QStringLiteral("lumora.ini"); }
    void start();
    SongMailDialog *openDialog(int row = 0);
    void fill(SongMailDialog *f);
    // Looks a widget up in the dialog by object name and type. The dialog must have been opened
    // before, as its pointer is not checked; a wrong name or type gives null.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return main_->songMailDialog()->findChild<T *>(QLatin1String(name));
    }
    // Returns the text as the label shows it, which for a long server reply is a shortened form
    // ending in an ellipsis.
    QString status() const { return child<QLabel>("statusLabel")->text(); }
    QProgressBar *gauge() const { return child<QProgressBar>("progressBar"); }
    void writeSettings(quint16 port);
    // Presses "发送" and waits for the delivery to end.
    bool send(SongMailDialog *f);

    // Declared before main_ so that even without cleanup() the window would be destroyed first and
    // the folder after it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> main_;
};

// Runs once before the tests, so the bus address is already replaced when the first window is
// created.
void TstSongMailDialog::initTestCase()
{
    // No test may reach the user's keyring: without a session bus there is none.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
}

// Runs before each test and each data row. The ini file starts without a Settings or Email
// section, so mail settings and remembered addresses are empty unless a test writes them.
void TstSongMailDialog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(testutil::writeFile(ini(), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    // Lyrics exist for the first playlist entry alone; the second one serves as the song without
    // lyrics.
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{LiuDehua, LiuLyrics}}));
    PlaylistEntries entries;
    entries.append(LiuDehua, QStringLiteral("http://music.example.com/wqs.rm"));
    entries.append(QStringLiteral("王菲-红豆"), QStringLiteral("/music/hd.mp3"));
    writeListFile(pf() + QStringLiteral("songs.lpl"), entries);
}

// Runs after failed tests too. The window goes first, while the folder with its settings, skins
// and database still exists.
void TstSongMailDialog::cleanup()
{
    main_.reset();
    dir_.reset();
}

// Creates the window for a "run" of the program on the current folder. To simulate a second run,
// reset main_ first: the assignment would otherwise build the new window before destroying the old
// one. A failing QVERIFY here records the failure but leaves only this helper, not the test that
// called it.
void TstSongMailDialog::start()
{
    main_ = std::make_unique<MainWindow>(
        StartupContext{pf(), pf() + QStringLiteral("lumora"), {pf() + QStringLiteral("songs.lpl")}}, new FakePlayer);
    main_->startUp();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// Goes the way a user does: select the row, show its lyrics, trigger the action. Returns null when
// the action is missing or disabled, or when no dialog came up. A second call may return the
// dialog of the first, filled for the new row.
SongMailDialog *TstSongMailDialog::openDialog(int row)
{
    auto *list = main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"));
    list->setSelectedRow(row);
    main_->showSelectedLyrics();
    QAction *item = main_->findChild<QAction *>(QStringLiteral("mailSongAction"));
    if (!item || !item->isEnabled())
        return nullptr;
    item->trigger();
    return qobject_cast<SongMailDialog *>(main_->songMailDialog());
}

// Fills what a delivery requires, with values later checks depend on: two recipients give two RCPT
// commands, the spaces around them must reappear in the success box, and the two greeting lines
// add two lines to the body.
void TstSongMailDialog::fill(SongMailDialog *f)
{
    f->findChild<QLineEdit *>(QStringLiteral("senderEdit"))->setText(QStringLiteral("me@example.com"));
    f->findChild<QLineEdit *>(QStringLiteral("recipientEdit"))
        ->setText(QStringLiteral(" a@example.com , b@example.com "));
    f->findChild<QLineEdit *>(QStringLiteral("senderNameEdit"))->setText(QStringLiteral("小明"));
    f->findChild<QLineEdit *>(QStringLiteral("recipientNameEdit"))->setText(QStringLiteral("小红"));
    f->findChild<QPlainTextEdit *>(QStringLiteral("greetingEdit"))->setPlainText(QStringLiteral("生日快乐\n天天开心"));
}

// Fills all the settings a delivery would otherwise ask for, so that the password is the one
// question left. The port differs from run to run because it comes from the server the test has
// just started.
void TstSongMailDialog::writeSettings(quint16 port)
{
    IniFile file(ini());
    const QString s = QStringLiteral("Settings");
    file.writeString(s, QStringLiteral("SmtpHost"), QStringLiteral("127.0.0.1:%1").arg(port));
    file.writeString(s, QStringLiteral("SmtpUser"), QStringLiteral("lumora"));
    file.writeString(s, QStringLiteral("ProductDownloadLink"), QStringLiteral("http://lumora.example.com/get"));
    file.writeString(s, QStringLiteral("ProductSiteLink"), QStringLiteral("http://lumora.example.com/"));
    file.writeString(s, QStringLiteral("ProductSiteCaption"), QStringLiteral("露摩拉"));
}

// Presses the button and returns true when the delivery ended, whether it succeeded or failed.
// wait() counts just the signals that arrive after it begins, so this relies on click() returning
// before the end: the password is asked inside click(), while the traffic runs in the loop of
// wait(). A press that is turned down before connecting would wait the full 20 seconds and give
// false, so such tests click the button directly.
bool TstSongMailDialog::send(SongMailDialog *f)
{
    QSignalSpy finished(f->smtpClient(), &mail::SmtpClient::finished);
    f->findChild<QPushButton *>(QStringLiteral("sendButton"))->click();
    return finished.wait(20000);
}

void TstSongMailDialog::opensForTheSelectedEntry()
{
    start();
    // Nothing selected: nothing opens.
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(-1);
    // Triggers the action directly instead of through openDialog(), which would select a row
    // first.
    main_->findChild<QAction *>(QStringLiteral("mailSongAction"))->trigger();
    QVERIFY(!main_->songMailDialog());

    SongMailDialog *f = openDialog(0);
    QVERIFY(f);
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QCOMPARE(f->windowTitle(), QStringLiteral("Email送歌"));
    QCOMPARE(child<QLineEdit>("songNameEdit")->text(), LiuDehua);
    QCOMPARE(child<QLineEdit>("songAddressEdit")->text(), QStringLiteral("http://music.example.com/wqs.rm"));
    // The edit box reports its line breaks as "\n", so the CRLF of the database text has to be
    // converted before comparing.
    QCOMPARE(child<QPlainTextEdit>("lyricsEdit")->toPlainText(),
             QString(LiuLyrics).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(child<QLineEdit>("subjectEdit")->text(), QStringLiteral("来自于Lumora的送歌"));
    QCOMPARE(status(), QStringLiteral("等待"));
    QVERIFY(gauge()->isHidden());

    // Closed and opened for another entry: the same window, the song refilled,
    // subject and greeting kept.
    child<QLineEdit>("subjectEdit")->setText(QStringLiteral("听听这首"));
    child<QPlainTextEdit>("greetingEdit")->setPlainText(QStringLiteral("你好"));
    child<QPushButton>("closeWindowButton")->click();
    QVERIFY(f->isHidden());
    // Comparing the pointers proves that the closed window was reused and not replaced, which is
    // why subject and greeting can survive.
    QCOMPARE(openDialog(1), f);
    QVERIFY(f->isVisible());
    QCOMPARE(child<QLineEdit>("songNameEdit")->text(), QStringLiteral("王菲-红豆"));
    // Row 1 must also clear the lyrics left from row 0.
    QCOMPARE(child<QPlainTextEdit>("lyricsEdit")->toPlainText(), QString()); // no lyrics for this one
    QCOMPARE(child<QLineEdit>("subjectEdit")->text(), QStringLiteral("听听这首"));
    QCOMPARE(child<QPlainTextEdit>("greetingEdit")->toPlainText(), QStringLiteral("你好"));
}

void TstSongMailDialog::layout()
{
    start();
    SongMailDialog *f = openDialog();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    auto *frame = f->findChild<SkinFrame *>();
    QVERIFY(frame);
    // Measures the client area inside the skin frame, since the positions in the table below are
    // relative to it.
    QCOMPARE(frame->client()->size(), QSize(600, 409));
    QCOMPARE(frame->buttons(),
             SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton | SkinFrame::TrayButton);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows two pixels in total over both axes, as halving odd sizes rounds the two centres
    // differently.
    QVERIFY((f->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    // Geometry of the controls with the caption that belongs to each. A null label means that
    // there is no separate caption to check.
    const struct
    {
        const char *box;
        QRect place;
        const char *label;
        const char *caption;
    } boxes[] = {
        {"subjectEdit", {54, 17, 528, 20}, "subjectCaption", "主  题"},
        {"senderEdit", {54, 48, 209, 20}, "senderCaption", "发件人"},
        {"senderNameEdit", {315, 48, 268, 20}, "senderNameCaption", "昵  称"},
        {"recipientEdit", {54, 80, 209, 20}, "recipientCaption", "收件人"},
        {"recipientNameEdit", {315, 80, 268, 20}, "recipientNameCaption", "昵  称"},
        {"songNameEdit", {54, 112, 209, 20}, "songNameCaption", "歌  名"},
        {"songAddressEdit", {315, 112, 268, 20}, "songAddressCaption", "地  址"},
        {"progressBar", {271, 142, 307, 17}, nullptr, nullptr},
        {"greetingEdit", {8, 194, 290, 167}, "greetingCaption", "祝福语:"},
        {"lyricsEdit", {320, 195, 249, 166}, "lyricsCaption", "歌词:"},
        {"sendButton", {127, 374, 51, 19}, nullptr, nullptr},
        {"closeWindowButton", {430, 374, 52, 19}, nullptr, nullptr},
    };
    for (const auto &b : boxes) {
        QWidget *w = child(b.box);
        QVERIFY2(w, b.box);
        // geometry() is relative to the parent, so the rectangles mean something only if the
        // widget sits directly in the client area.
        QCOMPARE(w->parentWidget(), frame->client());
        QCOMPARE(w->geometry(), b.place);
        if (b.label)
            QCOMPARE(child<QLabel>(b.label)->text(), QString::fromUtf8(b.caption));
    }
    // Only the position is compared, not the width.
    QCOMPARE(child<QLabel>("statusLabel")->pos(), QPoint(72, 145));
    QCOMPARE(child<QLabel>("statusCaption")->text(), QStringLiteral("邮件状态:"));
    QCOMPARE(child<QPushButton>("sendButton")->text(), QStringLiteral("发送"));
    QCOMPARE(child<QPushButton>("closeWindowButton")->text(), QStringLiteral("关闭"));
}

// The rows fix the order of the checks: sender, recipient, sender nickname, recipient nickname,
// with the first empty one reported. With all four empty the message is about the sender. An empty
// message column means that the delivery goes ahead.
void TstSongMailDialog::checks_data()
{
    QTest::addColumn<QStringList>("filled"); // sender, recipient, their nicknames
    QTest::addColumn<QString>("message");
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << QStringLiteral("发件人邮件地址不能为空");
    QTest::newRow("no recipient") << QStringList{"a@x", "", "", ""} << QStringLiteral("收件人邮件地址不能为空");
    QTest::newRow("no sender nickname") << QStringList{"a@x", "b@y", "", "红"} << QStringLiteral("发件人昵称不能为空");
    QTest::newRow("no recipient nickname")
        << QStringList{"a@x", "b@y", "明", ""} << QStringLiteral("收件人昵称不能为空");
    // The check is for empty text without trimming, so a single space counts as filled in.
    QTest::newRow("spaces pass") << QStringList{" ", " ", " ", " "} << QString();
}

void TstSongMailDialog::checks()
{
    QFETCH(QStringList, filled);
    QFETCH(QString, message);
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    // In the order of the `filled` column, which the loop below uses by index.
    const char *names[] = {"senderEdit", "recipientEdit", "senderNameEdit", "recipientNameEdit"};
    for (int i = 0; i < 4; ++i)
        child<QLineEdit>(names[i])->setText(filled.at(i));
    BoxAnswers boxes;
    InputAnswers password({Password});
    if (message.isEmpty()) {
        // Asks that the delivery was tried and came to an end; whether the server took the message
        // is not checked here.
        QVERIFY(send(f));
        QCOMPARE(server.connections, 1);
        // The body has 31 fixed lines plus one for each line of greeting and lyrics. The greeting
        // is empty here, so 31 + 0 + 3 = 34.
        QCOMPARE(f->lastBody().size(), 31 + 3); // the three lines of the lyrics
    } else {
        child<QPushButton>("sendButton")->click();
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("messageBox: ") + message});
        // Refused before connecting and before a body was built, and the status stays at its
        // resting text.
        QCOMPARE(server.connections, 0);
        QVERIFY(f->lastBody().isEmpty());
        QCOMPARE(status(), QStringLiteral("等待"));
    }
}

void TstSongMailDialog::remembersAddresses()
{
    start();
    SongMailDialog *f = openDialog();
    for (const char *name : {"senderEdit", "recipientEdit", "senderNameEdit", "recipientNameEdit"})
        QCOMPARE(child<QLineEdit>(name)->text(), QString());
    child<QLineEdit>("senderEdit")->setText(QStringLiteral(" me@example.com "));
    child<QLineEdit>("recipientEdit")->setText(QStringLiteral("a@x.com, 王芳 <b@y.com>"));
    child<QLineEdit>("senderNameEdit")->setText(QStringLiteral("小明"));
    child<QPushButton>("closeWindowButton")->click();
    IniFile file(ini());
    QCOMPARE(file.readString(QStringLiteral("Email"), QStringLiteral("edtfrom"), QString()),
             QStringLiteral("me@example.com"));
    QCOMPARE(file.readString(QStringLiteral("Email"), QStringLiteral("edtto"), QString()),
             QStringLiteral("a@x.com, 王芳 <b@y.com>"));
    QCOMPARE(file.readString(QStringLiteral("Email"), QStringLiteral("fxm"), QString()), QStringLiteral("小明"));
    // The nickname left empty still gets its key, with nothing after the equals sign. Either line
    // ending is accepted.
    QVERIFY(testutil::readFile(ini()).contains("sxm=\r\n") || testutil::readFile(ini()).contains("sxm=\n"));
    // Looks at the raw bytes: Chinese names are stored in GBK, not in UTF-8.
    QVERIFY(testutil::readFile(ini()).contains(lumora::text::toGbk(QStringLiteral("王芳"))));

    // Closed by its frame, the latest texts are written too.
    openDialog();
    child<QLineEdit>("recipientNameEdit")->setText(QStringLiteral("小红"));
    QVERIFY(f->close());
    QCOMPARE(file.readString(QStringLiteral("Email"), QStringLiteral("sxm"), QString()), QStringLiteral("小红"));

    // The next run opens with them.
    main_.reset();
    // With the old window destroyed and the folder kept, the texts can come back only through the
    // ini file.
    start();
    openDialog();
    QCOMPARE(child<QLineEdit>("recipientEdit")->text(), QStringLiteral("a@x.com, 王芳 <b@y.com>"));
    QCOMPARE(child<QLineEdit>("recipientNameEdit")->text(), QStringLiteral("小红"));
}

void TstSongMailDialog::refusedSettingsWriteKeepsTheDialogOpen()
{
    start();
    SongMailDialog *f = openDialog();
    child<QLineEdit>("senderEdit")->setText(QStringLiteral("me@example.com"));
    // A settings "file" that is a folder cannot be written, even by root.
    QVERIFY(QFile::remove(ini()));
    // The file had to be removed first, since a folder cannot be created under a name that a file
    // holds.
    QVERIFY(QDir().mkpath(ini()));
    // Must exist before close(), which raises the error box and returns only after it has been
    // dismissed.
    BoxAnswers boxes;
    // close() gives false when the window declines the close event.
    QVERIFY(!f->close());
    QVERIFY(f->isVisible());
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("errorBox: Unable to write to ") + ini() + u'.'});
}

void TstSongMailDialog::deliveryShowsStatusAndGauge()
{
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250 AUTH LOGIN PLAIN"}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    fill(f);
    // What the window shows when each command reaches the server.
    QStringList seen;
    // Called as each step reaches the server. Server and window share the thread, so the widgets
    // can be read directly. Besides real commands it reports the steps "greeting", "user",
    // "password" and "." for the end of the data.
    server.onCommand = [&](const QByteArray &verb) {
        seen << QString::fromLatin1(verb) + u' ' + status() +
                    (gauge()->isVisible() ? QStringLiteral(" gauge") : QString());
    };
    QList<int> gaugeAtBegin;
    // Records the gauge's value as each transfer begins, before any progress of that transfer.
    connect(f->smtpClient(), &mail::SmtpClient::workBegan, this, [&] { gaugeAtBegin << gauge()->value(); });
    BoxAnswers boxes;
    QString atBox;
    // Packs into one text: status, gauge value, gauge visibility, number of messages received,
    // last command. The expected "开始发送 100 shown 1 DATA" thus means that the message has arrived
    // and no QUIT has followed while the box is up.
    boxes.whileShown = [&] {
        atBox = status() + QStringLiteral(" %1 ").arg(gauge()->value()) + (gauge()->isVisible() ? "shown" : "hidden") +
                QStringLiteral(" %1 ").arg(server.messages.size()) + QString::fromLatin1(server.verbs().last());
    };
    InputAnswers password({Password});
    QVERIFY(send(f));
    QCOMPARE(password.asked.size(), 1);
    QVERIFY(password.asked.first().startsWith(QStringLiteral("passwordDialog: ")));
    // The status changes before the command it covers, the gauge appears only for the message
    // itself, and RCPT comes twice, once per recipient.
    QCOMPARE(seen, (QStringList{
                       QStringLiteral("greeting 尝试连接服务器"),
                       QStringLiteral("EHLO 已与邮件服务器建立连接"),
                       QStringLiteral("RSET 准备发送"),
                       QStringLiteral("AUTH 准备发送"),
                       QStringLiteral("user 准备发送"),
                       QStringLiteral("password 准备发送"),
                       QStringLiteral("MAIL 准备发送"),
                       QStringLiteral("RCPT 准备发送"),
                       QStringLiteral("RCPT 准备发送"),
                       QStringLiteral("DATA 准备发送"),
                       QStringLiteral(". 开始发送 gauge"),
                   }));
    // The success box comes once the server has taken the message, names the
    // box's text as typed, and holds the connection open until dismissed.
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("successBox: 成功发送到  a@example.com , b@example.com ")});
    QCOMPARE(atBox, QStringLiteral("开始发送 100 shown 1 DATA"));
    QCOMPARE(status(), QStringLiteral("等待"));
    QVERIFY(gauge()->isHidden());
    // The server may notice the end of the connection later than the client reports `finished`, so
    // this polls instead of comparing at once.
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    QCOMPARE(server.verbs().last(), QByteArray("QUIT"));
    // Index 4 is the password line: EHLO 0, RSET 1, AUTH 2, user name 3, password 4.
    QCOMPARE(server.commands.at(4), text::toGbk(Password).toBase64()); // GBK on the wire
    QCOMPARE(server.messages.size(), 1);
    // The blank line ends the headers; what follows must be exactly the body the dialog keeps,
    // byte for byte.
    QVERIFY(server.messages.first().endsWith("\r\n\r\n" + mail::bodyBytes(f->lastBody())));
    // 31 fixed lines, 2 of greeting and 3 of lyrics make 36.
    QCOMPARE(f->lastBody().size(), 31 + 2 + 3);

    // The second delivery of the run: the password is not asked again, and
    // the gauge shows the first one's last value until the first progress.
    QVERIFY(send(f));
    QCOMPARE(password.asked.size(), 1);
    QCOMPARE(gaugeAtBegin, (QList<int>{0, 100}));
    QCOMPARE(server.messages.size(), 2);
    QCOMPARE(boxes.seen.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 2, 5000);
    // Every press authenticates on a new connection.
    QCOMPARE(server.verbs().count("AUTH"), 2);
    // The password is nowhere in the settings file.
    QVERIFY(!testutil::readFile(ini()).contains(lumora::text::toGbk(Password)));
    // Confirms that initTestCase() took effect: the password reused by the second delivery did not
    // come from a keyring.
    QVERIFY(!f->passwords()->keyringAvailable());
}

// Each row names the step at which the server misbehaves and what it answers there. "silent" and
// "hangup" are instructions to the scripted server, not replies; an empty verb means that no
// server is listening. A refusal is shown in the server's words, while a lost connection gets a
// fixed Chinese text.
void TstSongMailDialog::failuresShowInTheStatus_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");
    // A reply line longer than the label beside the gauge is shown whole.
    QTest::newRow("wrong password") << QByteArray("password")
                                    << QByteArray("535 5.7.8 Authentication credentials invalid")
                                    << QStringLiteral("535 5.7.8 Authentication credentials invalid");
    QTest::newRow("recipient refused") << QByteArray("RCPT") << QByteArray("550 5.1.1 no such user")
                                       << QStringLiteral("550 5.1.1 no such user");
    QTest::newRow("greeting refused") << QByteArray("greeting") << QByteArray("421 busy")
                                      << QStringLiteral("服务器连接失败");
    QTest::newRow("silent greeting") << QByteArray("greeting") << QByteArray("silent")
                                     << QStringLiteral("服务器连接失败");
    QTest::newRow("no server") << QByteArray() << QByteArray() << QStringLiteral("服务器连接失败");
    // A silent server and a lost connection read the same, in Chinese.
    QTest::newRow("silent at RCPT") << QByteArray("RCPT") << QByteArray("silent")
                                    << QStringLiteral("与邮件服务器的连接已断开");
    QTest::newRow("hang-up at DATA") << QByteArray("DATA") << QByteArray("hangup")
                                     << QStringLiteral("与邮件服务器的连接已断开");
    // Refused at the end of data: no success box, the refusal in the status.
    QTest::newRow("message refused") << QByteArray(".") << QByteArray("554 5.7.1 message refused")
                                     << QStringLiteral("554 5.7.1 message refused");
    QTest::newRow("hang-up at the end of data")
        << QByteArray(".") << QByteArray("hangup") << QStringLiteral("与邮件服务器的连接已断开");
    // A server that never ends its reply is given up like one that is silent.
    const QByteArray flood = QByteArray("250-x\r\n").repeated(200000).chopped(2);
    // The hyphen after the code announces a further line, so 200000 such lines form one reply of
    // about 1.4 MB. chopped(2) removes the last CRLF, and the appended text supplies it again
    // together with a proper final line: the reply is well formed but far too long.
    QTest::newRow("endless EHLO reply") << QByteArray("EHLO") << flood + "\r\n250 x"
                                        << QStringLiteral("服务器连接失败");
    // Here the go-ahead is valid and the flood follows it, so it reaches the client during the
    // message transfer instead of as the answer to a command.
    QTest::newRow("flood during the body")
        << QByteArray("DATA") << QByteArray("354 go\r\n" + flood) << QStringLiteral("服务器的回复过长");
    // Tests the length of one line rather than of the whole reply: the second line has 4 + 6000
    // characters.
    QTest::newRow("endless reply line at RCPT")
        << QByteArray("RCPT") << "250-ok\r\n250 " + QByteArray(6000, 'x') << QStringLiteral("服务器的回复行过长");
}

void TstSongMailDialog::failuresShowInTheStatus()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    // When the row's verb is EHLO, its reply replaces the default one, since a later entry with
    // the same key wins in a QHash.
    auto server = std::make_unique<ScriptedSmtpServer>(
        QHash<QByteArray, QByteArray>{{"EHLO", "250-x\r\n250 AUTH LOGIN"}, {verb, reply}});
    const quint16 port = server->port();
    // The port was read beforehand, so the settings point to a port where nothing listens any
    // more.
    if (verb.isEmpty())
        server.reset();
    start();
    writeSettings(port);
    SongMailDialog *f = openDialog();
    fill(f);
    // Lowers the wait for a reply to 300 ms, so the rows with a silent server end quickly.
    f->smtpClient()->setReplyTimeout(300);
    BoxAnswers boxes;
    {
        // Limited to this block so that it is gone before the next InputAnswers is made; two alive
        // at once would both try to answer the same dialog.
        InputAnswers password({Password});
        QVERIFY(send(f));
    }
    // `this->` is needed because the fetched column `status` hides the method of the same name.
    QCOMPARE(this->status(), status);
    auto *label = child<QLabel>("statusLabel");
    // The text must fit without being shortened, which is also why the tooltip stays empty.
    QVERIFY(label->fontMetrics().horizontalAdvance(status) <= label->width());
    QCOMPARE(label->toolTip(), QString());
    QVERIFY(gauge()->isHidden());
    QCOMPARE(boxes.seen, QStringList());
    if (server) {
        QTRY_COMPARE_WITH_TIMEOUT(server->disconnections, 1, 5000);
        // Only a refusal or hang-up at "." comes after the whole message was received; the rows
        // that fail earlier leave none.
        QCOMPARE(server->messages.size(), verb == "." ? 1 : 0); // received, then refused
    }
    QVERIFY(child<QPushButton>("sendButton")->isEnabled());

    // A refused password is asked for again at the next press; any other
    // failure keeps the one given.
    InputAnswers again({QString()}); // cancels
    child<QPushButton>("sendButton")->click();
    // The question comes inside click(), so the count is final here. Cancelling it ends the press
    // for the refused password; in the other rows a second delivery has begun.
    QCOMPARE(again.asked.size(), verb == "password" ? 1 : 0);
    // Lets that second delivery finish before the server and the helpers on the stack are
    // destroyed.
    if (verb != "password")
        QVERIFY(QTest::qWaitFor([&] { return !f->smtpClient()->isBusy(); }, 10000));
}

void TstSongMailDialog::floodWhileTheSuccessBoxIsUp()
{
    // The box holds the connection open; a server that talks on meanwhile is
    // hung up on instead of being kept in memory, and the delivery stands.
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    fill(f);
    BoxAnswers boxes;
    bool hungUp = false;
    boxes.whileShown = [&] {
        // About 2.1 MB of reply lines that answer no command, sent while the client is waiting for
        // the user.
        server.writeUnasked(QByteArray("250-x\r\n").repeated(300000));
        // Spins an event loop inside the box's own one, so client and server can go on working
        // while the box is still open. The 10 seconds stay within the 20 that send() allows.
        hungUp = QTest::qWaitFor([&] { return server.disconnections == 1; }, 10000);
    };
    InputAnswers password({Password});
    QVERIFY(send(f));
    // Also fails when no box appeared, since the flag is set from inside it.
    QVERIFY(hungUp);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("successBox: 成功发送到  a@example.com , b@example.com ")});
    QCOMPARE(server.messages.size(), 1);
    QCOMPARE(status(), QStringLiteral("等待"));
    QVERIFY(gauge()->isHidden());
    QVERIFY(child<QPushButton>("sendButton")->isEnabled());
}

void TstSongMailDialog::overlongReplyIsInTheTooltip()
{
    // Pure ASCII, so the conversions to and from Latin-1 below lose nothing.
    const QByteArray reply = "550 5.1.1 <b@y.cn>: Recipient address rejected: User unknown in virtual mailbox "
                             "table; see https://mail.example.cn/help/errors/5.1.1 for what to do next";
    ScriptedSmtpServer server({{"EHLO", "250 x"}, {"RCPT", reply}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    fill(f);
    BoxAnswers boxes;
    {
        InputAnswers password({Password});
        QVERIFY(send(f));
    }
    auto *label = child<QLabel>("statusLabel");
    QCOMPARE(label->toolTip(), QString::fromLatin1(reply));
    QVERIFY(status().endsWith(u'…'));
    // Without the ellipsis, what is left must be the unchanged beginning of the reply.
    QVERIFY(reply.startsWith(status().chopped(1).toLatin1()));
    QVERIFY(label->fontMetrics().horizontalAdvance(status()) <= label->width());
    // Fitting the text to the label is not enough; the label itself must also end inside the
    // client area.
    QVERIFY(label->geometry().right() < f->findChild<SkinFrame *>()->client()->width());
}

void TstSongMailDialog::unencryptedLoginAskedOncePerHost()
{
    // A server that offers no STARTTLS, seen as a remote one.
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250 AUTH LOGIN"}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    fill(f);
    f->smtpClient()->setLoopbackTrusted(false);
    const QByteArray encodedPassword = lumora::text::toGbk(Password).toBase64();
    // Opens the ini file anew at each call, so it sees what the dialog has written since.
    const auto allowedHosts = [this] {
        return IniFile(ini()).readString(QStringLiteral("Settings"), QStringLiteral("SmtpPlainLoginHosts"), QString());
    };

    QStringList questions;
    // Captured by reference: assigning it between two presses changes how the next question is
    // answered.
    QMessageBox::StandardButton reply = QMessageBox::No;
    ModalAnswers<QMessageBox> boxes([&](QMessageBox *box) {
        // Tells the question from the other boxes by name. A success box is merely accepted and
        // not counted.
        if (box->objectName() == QLatin1String("plainLoginBox")) {
            questions << box->text();
            box->button(reply)->click();
        } else {
            box->accept();
        }
    });
    {
        // Needed for the first press only. A login the user declined is no wrong password, so the
        // one typed here still serves the later presses, which have nobody to answer a prompt.
        InputAnswers password({Password});
        QVERIFY(send(f));
    }
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().contains(QStringLiteral("127.0.0.1")));
    QCOMPARE(status(), mail::SmtpClient::plainLoginRefusedText());
    // Neither the encoded password nor the AUTH command may have left the client after a no.
    QVERIFY(!server.commands.contains(encodedPassword));
    QVERIFY(!server.verbs().contains("AUTH"));
    QCOMPARE(allowedHosts(), QString()); // a no is asked again

    reply = QMessageBox::Yes;
    QVERIFY(send(f));
    QCOMPARE(questions.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(server.messages.size(), 1, 5000);
    QVERIFY(server.commands.contains(encodedPassword));
    // The host is kept without its port, although the setting holds both.
    QCOMPARE(allowedHosts(), QStringLiteral("127.0.0.1"));

    // The yes is kept for the host: the next press does not ask.
    QVERIFY(send(f));
    QCOMPARE(questions.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(server.messages.size(), 2, 5000);
}

void TstSongMailDialog::wrappedLinesCountAsLines()
{
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    start();
    writeSettings(server.port());
    SongMailDialog *f = openDialog();
    // Wrapping depends on the real width of the box, so the window has to be on screen before the
    // text is counted.
    QVERIFY(QTest::qWaitForWindowExposed(f));
    fill(f);
    // 6 characters repeated 12 times make 72 without a line break, too many for one row of the
    // greeting box.
    const QString longLine = QStringLiteral("祝你生日快乐").repeated(12);
    child<QPlainTextEdit>("greetingEdit")->setPlainText(longLine);
    child<QPlainTextEdit>("lyricsEdit")->setPlainText(QString());
    BoxAnswers boxes;
    InputAnswers password({Password});
    QVERIFY(send(f));
    const QStringList body = f->lastBody();
    // 31 fixed lines and an unwrapped greeting would give 32, so more than 32 proves that the
    // visual lines were counted.
    QVERIFY2(body.size() > 32, qPrintable(QString::number(body.size())));
    // 24 fixed lines precede the greeting and 7 follow it, the lyrics being empty. A body of 34
    // lines would therefore hold 34 - 31 = 3 greeting lines, at 24 to 26.
    const QStringList greeting = body.mid(24, body.size() - 31);
    QString joined;
    for (const QString &line : greeting) {
        QVERIFY(line.endsWith(QStringLiteral("<BR>")));
        // Drops the four characters of "<BR>"; the joined pieces must give back the text with
        // nothing lost at the wraps.
        joined += line.chopped(4);
    }
    QCOMPARE(joined, longLine);
    QCOMPARE(body.at(24 + greeting.size()), QStringLiteral("</font></TD></TR></TBODY></TABLE>"));
}

void TstSongMailDialog::emptySettingsAreAskedFor()
{
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    start();
    SongMailDialog *f = openDialog();
    fill(f);
    BoxAnswers boxes;
    {
        // In the order the dialog asks: download link, site link, site caption, server, user name
        // and last the password. A change of that order would put the answers into the wrong
        // settings.
        InputAnswers answers({QStringLiteral("http://lumora.example.com/get"),
                              QStringLiteral("http://lumora.example.com/"), QStringLiteral("露摩拉"),
                              QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("lumora"), Password});
        QVERIFY(send(f));
        QCOMPARE(answers.asked.size(), 6);
        QVERIFY(answers.done());
        QVERIFY(answers.asked.last().startsWith(QStringLiteral("passwordDialog: ")));
    }
    QCOMPARE(server.messages.size(), 1);
    IniFile file(ini());
    // What was typed is kept in the settings, so a later delivery need not ask for it.
    QCOMPARE(file.readString(QStringLiteral("Settings"), QStringLiteral("SmtpHost"), QString()),
             QStringLiteral("127.0.0.1:%1").arg(server.port()));
    QCOMPARE(file.readString(QStringLiteral("Settings"), QStringLiteral("ProductSiteCaption"), QString()),
             QStringLiteral("露摩拉"));
    // The answers are used in the same delivery: the last line but one of the body carries the
    // link built from site address and caption.
    QVERIFY(f->lastBody()
                .at(f->lastBody().size() - 2)
                .contains(QStringLiteral("<a href=\"http://lumora.example.com/\">露摩拉</a>")));

    // Cancelling the host stops the press before any connection.
    IniFile(ini()).writeString(QStringLiteral("Settings"), QStringLiteral("SmtpHost"), QString());
    InputAnswers cancel({QString()});
    // Clicked directly, as a cancelled press starts no delivery whose end send() could wait for.
    child<QPushButton>("sendButton")->click();
    QCOMPARE(cancel.asked.size(), 1);
    // Still the one connection of the first delivery.
    QCOMPARE(server.connections, 1);
    QVERIFY(child<QPushButton>("sendButton")->isEnabled());
}

void TstSongMailDialog::realServerReceivesTheCard()
{
    const QString saved = pf() + QStringLiteral("received.eml");
    QProcess peer;
    // Gets the path to save to and the login it should expect; its first line of output is the
    // port it listens on.
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LUMORA_SOURCE_DIR "/tests/mail/smtp_peer.py"), saved,
                                                    QStringLiteral("lumora"), Password});
    QVERIFY(peer.waitForReadyRead(20000));
    // toUShort() gives 0 for anything that is not a valid port number, which the next check turns
    // into a failure.
    const quint16 port = peer.readLine().trimmed().toUShort();
    QVERIFY(port > 0);

    start();
    writeSettings(port);
    SongMailDialog *f = openDialog();
    fill(f);
    child<QLineEdit>("subjectEdit")->setText(QStringLiteral("送你一首忘情水"));
    child<QLineEdit>("recipientEdit")->setText(QStringLiteral("王芳 <wf@example.com>, zs@example.com"));
    BoxAnswers boxes;
    InputAnswers password({Password});
    QVERIFY(send(f));
    QCOMPARE(status(), QStringLiteral("等待"));
    QCOMPARE(boxes.seen.size(), 1);
    // The envelope file is written by another process, so it may appear some time after the client
    // is done.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved + QStringLiteral(".envelope.json")), 10000);
    // Closes the peer's standard input and then waits for it to exit, so the files it wrote are
    // complete before they are read.
    peer.closeWriteChannel();
    QVERIFY(peer.waitForFinished(20000));

    const QJsonObject envelope =
        QJsonDocument::fromJson(testutil::readFile(saved + QStringLiteral(".envelope.json"))).object();
    QCOMPARE(envelope.value(QLatin1String("mail_from")).toString(), QStringLiteral("me@example.com"));
    QCOMPARE(envelope.value(QLatin1String("rcpt_tos")).toVariant().toStringList(),
             (QStringList{QStringLiteral("wf@example.com"), QStringLiteral("zs@example.com")}));
    QCOMPARE(envelope.value(QLatin1String("auth")).toVariant().toStringList(),
             (QStringList{QStringLiteral("LOGIN"), QStringLiteral("lumora")}));

    QProcess decoder;
    // Decodes the saved mail with a separate program, so a mistake in the dialog's own encoding
    // cannot cancel itself out.
    decoder.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(LUMORA_SOURCE_DIR "/tests/mail/decode_message.py"), saved});
    QVERIFY(decoder.waitForFinished(30000));
    QCOMPARE(decoder.exitCode(), 0);
    const QJsonObject m = QJsonDocument::fromJson(decoder.readAllStandardOutput()).object();
    QCOMPARE(m.value(QLatin1String("subject")).toString(), QStringLiteral("送你一首忘情水"));
    // The decoder lists each recipient as a pair; the first item of the first pair is the display
    // name.
    QCOMPARE(m.value(QLatin1String("to")).toArray().at(0).toArray().at(0).toString(), QStringLiteral("王芳"));
    QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/html"));
    const QStringList lines = m.value(QLatin1String("body")).toString().split(QStringLiteral("\r\n"));
    // Compares just as many lines as the dialog built, since splitting at CRLF can leave an extra
    // empty piece at the end.
    QCOMPARE(lines.mid(0, f->lastBody().size()), f->lastBody());
    QVERIFY(lines.contains(QStringLiteral("小明")));
    // The recipient's nickname opens the card, followed by a full-width colon and two breaks.
    QVERIFY(lines.contains(QStringLiteral("小红：<BR><BR>")));
    QVERIFY(lines.contains(QStringLiteral("天天开心<BR>")));
    QVERIFY(lines.contains(QStringLiteral("寒夜里看雪飘过<BR>")));
    QVERIFY(lines.contains(LiuDehua));
}

QTEST_MAIN(TstSongMailDialog)
#include "tst_songmaildialog.moc"
