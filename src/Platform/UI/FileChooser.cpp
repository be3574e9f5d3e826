#include "Platform/UI/FileChooser.h"

#include "Platform/Foundation/DispatchQueue.h"

#include <QFileDialog>
#include <memory>

namespace platform {

namespace {
std::optional<std::optional<QString>> testAnswer;
int requests = 0;
FileChooser::Request last;
} // namespace

void FileChooser::choose(const QString& title, const QStringList& nameFilters, Completion completion)
{
    ++requests;
    last = {title, nameFilters};
    if (testAnswer) {
        DispatchQueue::main().async([answer = *testAnswer, completion] {
            if (completion)
                completion(answer);
        });
        return;
    }
    auto* dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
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
    dialog->open();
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
