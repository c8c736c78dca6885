#include "ui/TrackEditor.h"

#include "skin/SkinFrame.h"
#include "ui/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumora {

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    l->setFont(font);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QFont editFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return font;
}

} // namespace

TrackEditor::TrackEditor(MainWindow *main) : QWidget(nullptr), main_(main)
{
    setObjectName(QStringLiteral("xinxiForm"));
    setWindowTitle(QStringLiteral("编辑列表"));
    setWindowIcon(main->windowIcon());
    bsBusinessSkinForm1 = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton);
    bsBusinessSkinForm1->setFixedClientSize({320, 351});
    QWidget *client = bsBusinessSkinForm1->client();

    label(client, "Label1", QStringLiteral("歌曲信息"), 8, 12);
    gm = new QLineEdit(client);
    gm->setObjectName(QStringLiteral("gm"));
    gm->setGeometry(3, 36, 304, 20);
    label(client, "Label2", QStringLiteral("地址:"), 9, 62);
    dz = new QLineEdit(client);
    dz->setObjectName(QStringLiteral("dz"));
    dz->setGeometry(4, 82, 303, 20);
    label(client, "Label3", QStringLiteral("歌词:"), 9, 110);
    bsSkinMemo1 = new QPlainTextEdit(client);
    bsSkinMemo1->setObjectName(QStringLiteral("bsSkinMemo1"));
    bsSkinMemo1->setGeometry(4, 133, 303, 175);
    bsSkinMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bsSkinMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QWidget *edit : {static_cast<QWidget *>(gm), static_cast<QWidget *>(dz), static_cast<QWidget *>(bsSkinMemo1)})
        edit->setFont(editFont());

    bsSkinButton1 = new QPushButton(QStringLiteral("确认"), client);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setGeometry(80, 320, 65, 25);
    bsSkinButton2 = new QPushButton(QStringLiteral("取消"), client);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2->setGeometry(160, 320, 65, 25);
    bsSkinButton2->setFocusPolicy(Qt::NoFocus);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TrackEditor::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TrackEditor::bsSkinButton2Click);

    move(291, 149);
}

void TrackEditor::open(const QPersistentModelIndex &entry, const QString &name, const QString &address,
                      const QString &lyrics, std::optional<qint64> record)
{
    entry_ = entry;
    record_ = record;
    gm->setText(name);
    dz->setText(address);
    bsSkinMemo1->setPlainText(QString(lyrics).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    show();
    raise();
    activateWindow();
}

void TrackEditor::bsSkinButton1Click()
{
    const QString lyrics = bsSkinMemo1->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    if (main_->applyTrackEdit(entry_, gm->text(), dz->text(), lyrics, record_))
        hide();
}

void TrackEditor::bsSkinButton2Click()
{
    hide();
}

} // namespace lumora
