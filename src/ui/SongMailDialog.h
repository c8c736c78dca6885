#pragma once

#include "mail/SmtpClient.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace lumora {

namespace mail {
class PasswordStore;
}

class SkinFrame;

// The song e-mail dialog: a greeting card with the selected song, its
// greeting and lyrics, sent over SMTP with its progress on show. One
// instance for the run, hidden when closed; the sender and recipient boxes
// are remembered in the settings file's [Email] section.
class SongMailDialog : public QWidget
{
    Q_OBJECT

public:
    // `settingsPath` is the program's settings file.
    explicit SongMailDialog(QString settingsPath, QWidget *parent = nullptr);
    ~SongMailDialog() override;

    // Fills song name, address and lyrics and shows the dialog.
    void open(const QString &name, const QString &address, const QString &lyrics);

    void bsSkinButton1Click(); // 发送
    void bsSkinButton2Click(); // 关闭

    // The body lines composed by the last press of "发送".
    const QStringList &lastBody() const { return lastBody_; }
    mail::SmtpClient *smtpClient() const { return IdSMTP; }
    mail::PasswordStore *passwords() const { return passwords_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    bool FormCloseQuery();
    void deliver(const mail::SmtpDelivery &delivery, const QString &passwordKey);
    void message(const char *name, const QString &text);
    QString setting(const QString &key, const QString &prompt);

    void IdSMTPConnected();
    void IdSMTPWorkBegin();
    void IdSMTPWork(qint64 count);
    void IdSMTPWorkEnd();
    void IdSMTPFailed(mail::SmtpClient::Stage stage, const QString &text);

    QString settingsPath_;
    SkinFrame *bsBusinessSkinForm1;
    QLineEdit *edtSubject;
    QLineEdit *edtFrom;
    QLineEdit *xm;
    QLineEdit *edtTo;
    QLineEdit *bsSkinEdit1;
    QLineEdit *gm;
    QLineEdit *dz;
    QLabel *zt;
    QProgressBar *bsSkinGauge1;
    QPlainTextEdit *mmContent;
    QPlainTextEdit *Memo1;
    QPushButton *bsSkinButton1;
    QPushButton *bsSkinButton2;
    mail::SmtpClient *IdSMTP;
    mail::PasswordStore *passwords_;
    QStringList lastBody_;
    qint64 lastBodyLength_ = 0;
    bool sending_ = false; // from a press of "发送" until its delivery ends
};

} // namespace lumora
