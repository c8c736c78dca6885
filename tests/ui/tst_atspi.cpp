// The program as a screen reader meets it: on an X server and a session bus
// of the test's own, with the desktop's accessibility bus, the real player
// is read through AT-SPI by a pyatspi client (atspi_tree.py beside this
// file), and the events the timed lyrics send reach Qt's accessibility
// layer. The test process is itself a client of that bus, so it starts the
// X server and the session bus before its application exists.
#include "lyrics/SyncedLyrics.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "ui/SyncedLyricsView.h"
#include "ui/TransportButton.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;

namespace {

// A program started with one end of a pipe as descriptor 3, where it
// writes one line (the X server its display number, the bus its address).
struct Helper
{
    pid_t pid = -1;
    std::string line;

    bool start(const std::vector<std::string> &argv)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // a test killed for its time takes its desktop along
            if (fds[0] != 3)
                close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1); // quiet unless it fails to start
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        // Read up to the line's end: bounded, and ended by the helper's exit.
        char c;
        while (line.size() < 4096 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        return !line.empty();
    }

    // Runs the program to its end: whether it succeeded.
    static bool run(const std::vector<std::string> &argv)
    {
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// The X server and the session bus, for the test process and the program.
struct Desktop
{
    Helper x, bus;

    bool start()
    {
        if (!x.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}))
            return false;
        if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}))
            return false;
        setenv("DISPLAY", (":" + x.line).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Qt speaks to the accessibility bus only when asked to, as a desktop
        // with a screen reader running asks it.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        // The accessibility bus is started on demand, but Qt only watches
        // for it to appear, as on a desktop that started it at log-in.
        return Helper::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"});
    }

    // The bus ends first: the accessibility bus it started ends with it.
    void stop()
    {
        bus.stop();
        x.stop();
    }
};

// What a screen reader was told, as the update handler saw it.
struct Told
{
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    bool selected;
};

QList<Told> *told = nullptr;

void recordEvent(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (told && iface)
        told->append({event->type(), iface->role(), iface->text(QAccessible::Name), bool(iface->state().selected)});
}

// Nodes of a tree that atspi_tree.py wrote, each with its children, walked
// depth first.
void collect(const QJsonObject &node, QList<QJsonObject> &out)
{
    out << node;
    for (const QJsonValue &child : node.value(QLatin1String("children")).toArray())
        collect(child.toObject(), out);
}

// Whether `condition` comes true within `ms`, asked again every moment. Each
// asking reads the tree through another process, so the time is the
// clock's, not a count of waits.
template <typename Condition> bool within(int ms, Condition condition)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
    return true;
}

bool hasState(const QJsonObject &node, const char *state)
{
    return node.value(QLatin1String("states")).toArray().contains(QJsonValue(QLatin1String(state)));
}

} // namespace

class TstAtspi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lyricsViewTellsTheCurrentLine();
    void nameChangesAreTold();

    void screenReaderSeesTheControls_data();
    void screenReaderSeesTheControls();
    void screenReaderSeesEveryControlNamed();
    void screenReaderHearsTheSungLine();
    void pressingPauseRenamesIt();

private:
    // The program's tree as the screen reader reads it; `press` first
    // presses the push button of that name.
    QJsonObject readTree(const QString &press = {});
    // Nodes of the program's main window.
    QList<QJsonObject> mainWindowNodes(const QJsonObject &tree) const;
    void startProgram();
    void waitForSungLine(const QString &line);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> program_;
    QJsonObject tree_; // read once the second line is sung
};

void TstAtspi::initTestCase()
{
    // The test's own side of the bus: Qt turns accessibility on once it has
    // reached the accessibility bus.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000);
}

void TstAtspi::cleanupTestCase()
{
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->terminate();
        if (!program_->waitForFinished(15000)) {
            program_->kill();
            program_->waitForFinished(5000);
        }
    }
}

void TstAtspi::lyricsViewTellsTheCurrentLine()
{
    QList<Told> events;
    told = &events;
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(recordEvent);
    const auto restore = qScopeGuard([before] {
        QAccessible::installUpdateHandler(before);
        told = nullptr;
    });
    SyncedLyricsView view;
    view.setAccessibleName(QStringLiteral("歌词"));
    view.resize(240, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // New lyrics: the list's items are new.
    events.clear();
    view.setLyrics(lyrics::parseLyrics(u"[00:01.00]第一行\n[00:03.00]第二行\n[00:05.00]第三行\n"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).type, QAccessible::ObjectReorder);
    QCOMPARE(events.at(0).role, QAccessible::List);
    QCOMPARE(events.at(0).name, QStringLiteral("歌词"));

    // The first line is sung: it is selected.
    events.clear();
    view.setPosition(1200);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).type, QAccessible::Selection);
    QCOMPARE(events.at(0).role, QAccessible::ListItem);
    QCOMPARE(events.at(0).name, QStringLiteral("第一行"));
    QVERIFY(events.at(0).selected);

    // Within the same line: nothing to tell.
    events.clear();
    view.setPosition(2000);
    QVERIFY(events.isEmpty());

    // The next line: the first is no longer selected, the second is.
    view.setPosition(3100);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).type, QAccessible::SelectionRemove);
    QCOMPARE(events.at(0).name, QStringLiteral("第一行"));
    QVERIFY(!events.at(0).selected);
    QCOMPARE(events.at(1).type, QAccessible::Selection);
    QCOMPARE(events.at(1).name, QStringLiteral("第二行"));
    QVERIFY(events.at(1).selected);

    // The song stops: no line is current.
    events.clear();
    view.clearPosition();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).type, QAccessible::SelectionRemove);
    QCOMPARE(events.at(0).name, QStringLiteral("第二行"));
    QVERIFY(!events.at(0).selected);
}

void TstAtspi::nameChangesAreTold()
{
    QList<Told> events;
    told = &events;
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(recordEvent);
    const auto restore = qScopeGuard([before] {
        QAccessible::installUpdateHandler(before);
        told = nullptr;
    });
    QWidget window;
    auto *button = new TransportButton(TransportButton::Pause, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    events.clear();
    button->setGlyph(TransportButton::Play);
    const auto renamed = std::find_if(events.cbegin(), events.cend(),
                                      [](const Told &t) { return t.type == QAccessible::NameChanged; });
    QVERIFY(renamed != events.cend());
    QCOMPARE(renamed->name, QStringLiteral("播放"));
}

void TstAtspi::startProgram()
{
    if (program_)
        return;
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QString pf = dir_->path() + u'/';
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_PROGRAM), pf + QStringLiteral("lumora")));
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    // A song of a minute whose second line is sung from half a second on
    // until long after the test has ended.
    QVERIFY(testutil::makeTone(pf + QStringLiteral("song.mp3"), 60, QStringLiteral("libmp3lame"),
                               QStringLiteral("mp3")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("song.lrc"),
                                "[00:00.00]第一行\n[00:00.50]第二行\n[09:00.00]第三行\n"));
    const QString runtime = pf + QStringLiteral("run");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_MPV_AO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LUMORA_MODULE_DIR"), QStringLiteral(LUMORA_MODULE_DIR));
    env.insert(QStringLiteral("HOME"), pf + QStringLiteral("home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(env);
    program_->setWorkingDirectory(dir_->path());
    program_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_->start(pf + QStringLiteral("lumora"), {pf + QStringLiteral("song.mp3")});
    QVERIFY(program_->waitForStarted());
}

QJsonObject TstAtspi::readTree(const QString &press)
{
    QStringList arguments{QStringLiteral(LUMORA_SOURCE_DIR "/tests/ui/atspi_tree.py"), QStringLiteral("Lumora")};
    if (!press.isEmpty())
        arguments << QStringLiteral("--press") << press;
    QProcess reader;
    QSignalSpy finished(&reader, &QProcess::finished);
    reader.start(QStringLiteral("/usr/bin/python3"), arguments);
    // The reader asks every program on the bus for its name, this test's
    // own too: the events go on being handled while it reads.
    if (!finished.wait(60000)) {
        reader.kill();
        reader.waitForFinished(5000);
        return {};
    }
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() != 0)
        qWarning("atspi_tree.py: %s", errors.constData());
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

QList<QJsonObject> TstAtspi::mainWindowNodes(const QJsonObject &tree) const
{
    QList<QJsonObject> nodes;
    for (const QJsonValue &window : tree.value(QLatin1String("children")).toArray()) {
        if (window.toObject().value(QLatin1String("name")).toString() == QLatin1String("Lumora"))
            collect(window.toObject(), nodes);
    }
    return nodes;
}

void TstAtspi::waitForSungLine(const QString &line)
{
    startProgram();
    const auto sung = [this, &line] {
        tree_ = readTree();
        for (const QJsonObject &node : mainWindowNodes(tree_)) {
            if (node.value(QLatin1String("role")).toString() == QLatin1String("list item") &&
                node.value(QLatin1String("name")).toString() == line && hasState(node, "selected"))
                return true;
        }
        return false;
    };
    QVERIFY2(within(60000, sung), qPrintable(line + QStringLiteral(" never shown as the sung line")));
}

void TstAtspi::screenReaderSeesTheControls_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value"); // -1: no value asked for
    const QString button = QStringLiteral("push button");
    QTest::newRow("previous") << button << QStringLiteral("上一首") << -1;
    QTest::newRow("pause") << button << QStringLiteral("暂停") << -1;
    QTest::newRow("next") << button << QStringLiteral("下一首") << -1;
    QTest::newRow("play") << button << QStringLiteral("播放") << -1;
    QTest::newRow("stop") << button << QStringLiteral("停止") << -1;
    QTest::newRow("minimize") << button << QStringLiteral("最小化") << -1;
    QTest::newRow("roll up") << button << QStringLiteral("卷起") << -1;
    QTest::newRow("tray") << button << QStringLiteral("最小化到托盘") << -1;
    QTest::newRow("close") << button << QStringLiteral("关闭") << -1;
    QTest::newRow("volume") << QStringLiteral("slider") << QStringLiteral("音量") << 100;
    QTest::newRow("position") << QStringLiteral("slider") << QStringLiteral("播放进度") << -1;
    QTest::newRow("lyrics panel") << QStringLiteral("text") << QStringLiteral("歌词") << -1;
    QTest::newRow("timed lyrics") << QStringLiteral("list") << QStringLiteral("歌词") << -1;
}

void TstAtspi::screenReaderSeesTheControls()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(int, value);
    if (tree_.isEmpty())
        waitForSungLine(QStringLiteral("第二行"));
    if (QTest::currentTestFailed())
        return;
    int found = 0;
    for (const QJsonObject &node : mainWindowNodes(tree_)) {
        if (node.value(QLatin1String("role")).toString() != role ||
            node.value(QLatin1String("name")).toString() != name)
            continue;
        ++found;
        if (value >= 0) {
            const QJsonArray values = node.value(QLatin1String("value")).toArray();
            QCOMPARE(values.size(), 3);
            QCOMPARE(values.at(0).toDouble(), double(value));
        }
    }
    QCOMPARE(found, 1);
}

void TstAtspi::screenReaderSeesEveryControlNamed()
{
    if (tree_.isEmpty())
        waitForSungLine(QStringLiteral("第二行"));
    if (QTest::currentTestFailed())
        return;
    const QStringList controls{QStringLiteral("push button"), QStringLiteral("slider"),
                               QStringLiteral("text"),        QStringLiteral("list"),
                               QStringLiteral("combo box"),   QStringLiteral("check box"),
                               QStringLiteral("progress bar"), QStringLiteral("table")};
    const QList<QJsonObject> nodes = mainWindowNodes(tree_);
    QVERIFY(nodes.size() > 20);
    QStringList unnamed;
    for (const QJsonObject &node : nodes) {
        const QString role = node.value(QLatin1String("role")).toString();
        if (controls.contains(role) && node.value(QLatin1String("name")).toString().trimmed().isEmpty())
            unnamed << role;
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));
}

void TstAtspi::screenReaderHearsTheSungLine()
{
    waitForSungLine(QStringLiteral("第二行"));
    if (QTest::currentTestFailed())
        return;
    // The timed lyrics list every line, and only the sung one is selected.
    QStringList items, selected;
    for (const QJsonObject &node : mainWindowNodes(tree_)) {
        if (node.value(QLatin1String("role")).toString() != QLatin1String("list") ||
            node.value(QLatin1String("name")).toString() != QStringLiteral("歌词"))
            continue;
        for (const QJsonValue &child : node.value(QLatin1String("children")).toArray()) {
            const QJsonObject item = child.toObject();
            QCOMPARE(item.value(QLatin1String("role")).toString(), QStringLiteral("list item"));
            items << item.value(QLatin1String("name")).toString();
            if (hasState(item, "selected"))
                selected << items.last();
        }
    }
    QCOMPARE(items, (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行")}));
    QCOMPARE(selected, QStringList{QStringLiteral("第二行")});
}

void TstAtspi::pressingPauseRenamesIt()
{
    waitForSungLine(QStringLiteral("第二行"));
    if (QTest::currentTestFailed())
        return;
    const auto buttons = [this](const QJsonObject &tree) {
        QStringList names;
        for (const QJsonObject &node : mainWindowNodes(tree)) {
            if (node.value(QLatin1String("role")).toString() == QLatin1String("push button"))
                names << node.value(QLatin1String("name")).toString();
        }
        return names;
    };
    // Pressed as a screen reader presses it: the song holds, and the button
    // now says it plays.
    QStringList names = buttons(readTree(QStringLiteral("暂停")));
    QVERIFY(within(30000, [&] { return !(names = buttons(readTree())).contains(QStringLiteral("暂停")); }));
    QCOMPARE(names.count(QStringLiteral("播放")), 2); // this one and the panel's "＞"
    buttons(readTree(QStringLiteral("播放")));
    QVERIFY(within(30000, [&] { return (names = buttons(readTree())).contains(QStringLiteral("暂停")); }));
    QCOMPARE(names.count(QStringLiteral("播放")), 1);
}

int main(int argc, char **argv)
{
    Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "could not start Xvfb and a session bus\n");
        desktop.stop();
        return 1;
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TstAtspi test;
        result = QTest::qExec(&test, argc, argv);
    }
    desktop.stop();
    return result;
}

#include "tst_atspi.moc"
