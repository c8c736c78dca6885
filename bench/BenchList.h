/*
 * Builds a list of playlist entries from the index alone, so equal counts give equal lists, and
 * writes such a list to disk. Singers change with each index and songs after every eight, which
 * gives 64 pairs before they repeat. The index at the end of the name keeps entries distinct
 * beyond that.
 */
#pragma once

#include "playlist/ListFile.h"

#include <QString>
#include <QStringList>

// A realistic long playlist: Chinese and Latin singer and song names, local
// paths and web addresses, as a user's collection holds them.
inline lumora::PlaylistEntries makeBenchList(int count)
{
    static const QString singers[] = {QStringLiteral("刘德华"), QStringLiteral("王菲"),     QStringLiteral("周杰伦"),
                                      QStringLiteral("Beyond"), QStringLiteral("张学友"),   QStringLiteral("邓丽君"),
                                      QStringLiteral("陈奕迅"), QStringLiteral("Faye Wong")};
    static const QString songs[] = {QStringLiteral("忘情水"), QStringLiteral("红豆"),
                                    QStringLiteral("晴天"),   QStringLiteral("海阔天空"),
                                    QStringLiteral("吻别"),   QStringLiteral("月亮代表我的心"),
                                    QStringLiteral("十年"),   QStringLiteral("Eyes On Me")};
    lumora::PlaylistEntries entries;
    for (int i = 0; i < count; ++i) {
        const QString &singer = singers[i % 8];
        const QString &song = songs[(i / 8) % 8];
        const QString name = QStringLiteral("%1-%2 %3").arg(singer, song).arg(i);
        // One entry in three is a web address. Index 10 takes singer 10 % 8 = 2 and song 10 / 8 =
        // 1, and as 10 % 3 is 1 it gets a local path.
        if (i % 3 == 0)
            entries.append(name,
                           QStringLiteral("http://music.example.cn/mp3/%1/%2_%3.mp3").arg(i % 97).arg(song).arg(i));
        else
            entries.append(name, QStringLiteral("/home/user/音乐/%1/%2 %3.mp3").arg(singer, song).arg(i));
    }
    return entries;
}

inline void writeBenchList(const QString &path, int count)
{
    lumora::writeListFile(path, makeBenchList(count));
}
