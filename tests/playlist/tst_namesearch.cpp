/*
 * Checks that a typed query finds the right playlist row by pinyin, Chinese characters or Latin
 * letters. The data-driven test fills a model, binds a search to it and asks once from a given
 * start row. The second test keeps one search bound while entries are replaced, inserted, removed
 * and cleared, so changes must reach it without another setModel() call. Rows count from 0, and -1
 * stands for no match.
 */
#include "playlist/NameSearch.h"
#include "playlist/PlaylistModel.h"
#include "support/ListFixtures.h"

#include <QTest>

using namespace lumora;

class TstNameSearch : public QObject
{
    Q_OBJECT

private slots:
    void findFrom_data();
    void findFrom();
    void followsTheModel();
};

void TstNameSearch::findFrom_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");
    const QStringList list{QStringLiteral("刘德华-忘情水"), QStringLiteral("Beyond-海阔天空"),
                           QStringLiteral("周杰伦-晴天"),   QStringLiteral("周華健-朋友"),
                           QStringLiteral("王菲-红豆"),     QStringLiteral("周杰伦-稻香"),
                           QStringLiteral("ＡＢＣ-Ｄ")};
    // 周杰伦 stands at rows 2 and 5, so "zjl" tells the start rows apart: from 3 the search goes
    // forward to 5, from 6 it wraps round to 2.
    QTest::newRow("initials") << list << QStringLiteral("zjl") << 0 << 2;
    QTest::newRow("the next match on") << list << QStringLiteral("zjl") << 3 << 5;
    QTest::newRow("past the end to the top") << list << QStringLiteral("zjl") << 6 << 2;
    QTest::newRow("the starting row itself") << list << QStringLiteral("zjl") << 5 << 5;
    QTest::newRow("only match before the start") << list << QStringLiteral("ldh") << 1 << 0;
    QTest::newRow("full pinyin of Traditional") << list << QStringLiteral("zhouhuajian") << 0 << 3;
    QTest::newRow("Simplified typed for Traditional") << list << QStringLiteral("周华健") << 4 << 3;
    // The query mixes a whole syllable with an initial, "hong" for 红 and "d" for 豆, and matches
    // behind the singer's part of the name.
    QTest::newRow("mixed, inside the name") << list << QStringLiteral("hongd") << 0 << 4;
    QTest::newRow("Latin without case") << list << QStringLiteral("BEYOND") << 2 << 1;
    QTest::newRow("full-width letters") << list << QStringLiteral("abc") << 0 << 6;
    QTest::newRow("no match") << list << QStringLiteral("qqq") << 0 << -1;
    QTest::newRow("start outside the list") << list << QStringLiteral("zjl") << 99 << 2;
    QTest::newRow("empty list") << QStringList() << QStringLiteral("a") << 0 << -1;
}

void TstNameSearch::findFrom()
{
    QFETCH(QStringList, names);
    QFETCH(QString, typed);
    QFETCH(int, from);
    QFETCH(int, row);
    PlaylistModel model;
    model.append(testutil::entriesOf(names));
    NameSearch search;
    search.setModel(&model);
    QCOMPARE(search.findFrom(text::PinyinQuery(typed), from), row);
}

// Names are prepared once and kept: every change of the list reaches them.
void TstNameSearch::followsTheModel()
{
    PlaylistModel model;
    model.append(testutil::entriesOf({QStringLiteral("刘德华-忘情水"), QStringLiteral("王菲-红豆")}));
    NameSearch search;
    search.setModel(&model);
    // Searches from row 0 each time, so the result is the topmost match.
    const auto find = [&](const char *typed) {
        return search.findFrom(text::PinyinQuery(QString::fromLatin1(typed)), 0);
    };
    QCOMPARE(find("hd"), 1);

    model.setEntry(1, QStringLiteral("Beyond-海阔天空"), QStringLiteral("/b.mp3"));
    QCOMPARE(find("hd"), -1);
    QCOMPARE(find("hktk"), 1);

    model.insert(0, testutil::entriesOf({QStringLiteral("王菲-红豆")}));
    QCOMPARE(find("hd"), 0);
    QCOMPARE(find("hktk"), 2);
    // The insertion pushed 刘德华-忘情水 from row 0 to 1; "wqs" shows that an entry whose own text never
    // changed is found at its new row too.
    QCOMPARE(find("wqs"), 1);

    model.removeAt(0);
    QCOMPARE(find("hd"), -1);
    QCOMPARE(find("hktk"), 1);

    model.clear();
    model.append(QStringLiteral("周杰伦-晴天"), QStringLiteral("/q.mp3"));
    QCOMPARE(find("hktk"), -1);
    QCOMPARE(find("zjl"), 0);

    // Another model replaces the first one's names.
    PlaylistModel other;
    other.append(testutil::entriesOf({QStringLiteral("a"), QStringLiteral("王菲-红豆")}));
    search.setModel(&other);
    QCOMPARE(find("zjl"), -1);
    QCOMPARE(find("hd"), 1);
    model.append(QStringLiteral("王菲-红豆"), QStringLiteral("/h.mp3")); // the first model no longer counts
    QCOMPARE(find("hd"), 1);
}

QTEST_GUILESS_MAIN(TstNameSearch)
#include "tst_namesearch.moc"
