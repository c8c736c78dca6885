// Build step: creates the empty lyrics database beside the program, or brings
// the schema of an existing one up to date without touching its records.
//   lumora-mkdb <schema.sql> <database>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: lumora-mkdb <schema.sql> <database>\n");
        return 2;
    }
    QFile schema(args[1]);
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(schema.errorString()));
        return 1;
    }
    // A failed statement is reported and counted, and the rest still run; one failure is enough
    // for exit code 1.
    int failures = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(args[2]);
        // SQLite creates the file when it does not exist yet.
        if (!db.open()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(args[2]), qPrintable(db.lastError().text()));
            return 1;
        }
        // The split is at every semicolon, so the schema must not hold one inside a string, a
        // comment or a trigger body.
        for (const QString &statement : QString::fromUtf8(schema.readAll()).split(u';', Qt::SkipEmptyParts)) {
            // The line break after the last semicolon arrives here as a blank piece.
            if (statement.trimmed().isEmpty())
                continue;
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
                ++failures;
            }
        }
        db.close();
    }
    // Comes after the block above because Qt wants no QSqlDatabase or QSqlQuery still using the
    // connection when it is removed.
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    return failures ? 1 : 0;
}
