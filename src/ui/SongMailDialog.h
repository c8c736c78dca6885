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

    // Checks the boxes, composes the card and hands it to the SMTP client.
    void send();

    // The body lines composed by the last press of "发送".
    const QStringList &lastBody() const { return lastBody_; }
    mail::SmtpClient *smtpClient() const { return smtp_; }
    mail::PasswordStore *passwords() const { return passwords_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The status label beside the gauge, and reaching the right edge without it.
    static constexpr int StatusWidth = 190;
    static constexpr int StatusWideWidth = 511;

    void loadAddresses();
    bool saveAddresses();
    void deliver(const mail::SmtpDelivery &delivery, const QString &passwordKey);
    void message(const char *name, const QString &text);
    QString setting(const QString &key, const QString &prompt);

    void onConnected();
    void onWorkBegan();
    void onWorked(qint64 count);
    void onDelivered();
    void onFailed(mail::SmtpClient::Stage stage, const QString &text);
    void showStatus(const QString &text);
    QStringList plainLoginHosts() const;
    void askPlainLogin();

    QString settingsPath_;
    QString lastHost_; // of the delivery that runs
    SkinFrame *frame_;
    QLineEdit *subjectEdit_;
    QLineEdit *senderEdit_;
    QLineEdit *senderNameEdit_;
    QLineEdit *recipientEdit_;
    QLineEdit *recipientNameEdit_;
    QLineEdit *songNameEdit_;
    QLineEdit *songAddressEdit_;
    QLabel *statusLabel_;
    QProgressBar *progressBar_;
    QPlainTextEdit *greetingEdit_;
    QPlainTextEdit *lyricsEdit_;
    QPushButton *sendButton_;
    QPushButton *closeWindowButton_;
    mail::SmtpClient *smtp_;
    mail::PasswordStore *passwords_;
    QStringList lastBody_;
    qint64 lastBodyLength_ = 0;
    bool sending_ = false; // from a press of "发送" until its delivery ends
};

} // namespace lumora
