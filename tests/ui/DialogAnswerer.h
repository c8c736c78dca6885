#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal dialog of type D from inside its own event loop, the
// way a user would: the test queues the answer, then runs the command that
// opens the dialog. Gives up after `timeoutMs` so a dialog that never comes
// fails the test instead of hanging it.
template <typename D> class DialogAnswerer
{
public:
    explicit DialogAnswerer(std::function<void(D *)> answer, int timeoutMs = 5000)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        auto ticks = std::make_shared<int>(timeoutMs / 10);
        auto state = state_;
        QObject::connect(timer, &QTimer::timeout, [timer, ticks, state, answer] {
            if (state->cancelled) {
                timer->stop();
                timer->deleteLater();
            } else if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                state->answered = true;
                answer(dialog);
            } else if (--*ticks <= 0) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
        timer_ = timer;
    }

    // Stops waiting: a dialog that comes later is not this answerer's, and
    // whatever the answer refers to may be gone.
    // (The timer goes too: a program that ends right after, as a test run
    // again on its own does, would otherwise leave it behind.)
    ~DialogAnswerer()
    {
        state_->cancelled = true;
        delete timer_.data();
    }
    DialogAnswerer(const DialogAnswerer &) = delete;
    DialogAnswerer &operator=(const DialogAnswerer &) = delete;

    bool answered() const { return state_->answered; }

private:
    struct State
    {
        bool answered = false;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    QPointer<QTimer> timer_;
};

#include <QFileDialog>
#include <QLineEdit>

// Types a path into a file dialog's name box and confirms it, as a user does.
inline void chooseFile(QFileDialog *dialog, const QString &path)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    Q_ASSERT(edit);
    edit->setText(path);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept is protected
}

#include <QMessageBox>

// Accepts the next message box, keeping its text in `text`.
inline DialogAnswerer<QMessageBox> acceptMessageBox(QString &text, int timeoutMs = 5000)
{
    return DialogAnswerer<QMessageBox>(
        [&text](QMessageBox *box) {
            text = box->text();
            box->accept();
        },
        timeoutMs);
}
