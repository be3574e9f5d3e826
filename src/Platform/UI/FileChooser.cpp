/*
 * Opens a file dialog without blocking and gives the chosen path, or none, to a completion; a test
 * answer can take the dialog's place. Every request is counted and recorded, whether or not a test
 * answer is set. The returned closure rejects the dialog if it still exists.
 */
#include "Platform/UI/FileChooser.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

namespace platform {

namespace {
// Outer optional: whether a test answer is set. Inner: the path it answers with, where none means
// cancel.
std::optional<std::optional<QString>> testAnswer;
int requests = 0;
FileChooser::Request last;
} // namespace

QString FileChooser::startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is empty or is not an existing
    // folder.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::function<void()> FileChooser::choose(const QString& title, const QStringList& nameFilters, Completion completion)
{
    ++requests;
    last = {title, nameFilters};
    if (testAnswer) {
        DispatchQueue::main().async([answer = *testAnswer, completion] {
            if (completion)
                completion(answer);
        });
        // In test mode there is no dialog, so the returned cancel does nothing.
        return [] {};
    }
    // Over the app's window and no wider nor taller than it; in the user's
    // documents rather than wherever the process was started.
    QWidget* host = nullptr;
    if (Window* key = Window::keyWindow())
        if (QWidget* widget = NativeViewHost::widget(key))
            host = widget->window();
    auto* dialog = new QFileDialog(host, title, startFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
    if (host) {
        const QSize size = dialog->sizeHint().boundedTo(host->size());
        dialog->resize(size);
        // Centers the dialog on the window: a 600 by 400 dialog over a window centered at (500,
        // 400) moves to (200, 200).
        dialog->move(host->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // The dialog both selects and closes: only the first of its signals answers.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answered, completion](const QString& path) {
        if (std::exchange(*answered, true))
            return;
        if (completion)
            completion(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [answered, completion](int) {
        if (std::exchange(*answered, true))
            return;
        if (completion)
            completion(std::nullopt);
    });
    // open() shows the dialog window-modal and returns at once. WA_DeleteOnClose frees the dialog
    // after it closes, and the QPointer in the closure then reads null.
    dialog->open();
    return [shown = QPointer<QFileDialog>(dialog)] {
        if (shown)
            shown->reject();
    };
}

void FileChooser::answerForTesting(std::optional<std::optional<QString>> answer)
{
    testAnswer = std::move(answer);
    requests = 0;
}

int FileChooser::requestCount()
{
    return requests;
}

FileChooser::Request FileChooser::lastRequest()
{
    return last;
}

} // namespace platform
