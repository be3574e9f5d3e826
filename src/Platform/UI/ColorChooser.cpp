/*
 * Shows a window-modal dialog with the standard colour swatches and a "#RRGGBB" field, and reports
 * the choice through a completion when the dialog finishes. A shared Choice record holds the
 * colour chosen so far and the widgets that show it; swatch clicks and complete codes update it
 * and restyle every swatch. The dialog deletes itself when closed, and the returned closure
 * rejects it only while it still exists. A test answer held in file state replaces the dialog and
 * is delivered later on the main queue, and each call is counted.
 */
#include "Platform/UI/ColorChooser.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

namespace platform {

namespace {
// Outer absent: the dialog shows; inner absent: each request is answered as cancelled.
std::optional<std::optional<QColor>> testAnswer;
int requests = 0;
// The desktop dialog's basic colours, as a grid that fits a phone's width.
constexpr int swatchCount = 48;
constexpr int swatchColumns = 8;
constexpr int swatchSize = 30;

QString swatchStyle(const QColor& colour, bool chosen)
{
    return QStringLiteral("QToolButton { background: %1; border: %2px solid %3; }")
        .arg(colour.name(), chosen ? QStringLiteral("3") : QStringLiteral("1"),
             chosen ? QStringLiteral("#202020") : QStringLiteral("#a0a0a0"));
}
} // namespace

std::function<void()> ColorChooser::choose(const QColor& initial, Completion completion)
{
    ++requests;
    if (testAnswer) {
        // The answer is captured when the request is made, so a later answerForTesting does not
        // change one already queued.
        DispatchQueue::main().async([answer = *testAnswer, completion] {
            if (completion)
                completion(answer);
        });
        // Nothing to close: the answer is already queued.
        return [] {};
    }
    QWidget* host = nullptr;
    // Without a key window or its native widget the dialog has no parent and the centring below is
    // skipped.
    if (Window* key = Window::keyWindow())
        if (QWidget* widget = NativeViewHost::widget(key))
            host = widget->window();
    auto* dialog = new QDialog(host);
    // The dialog frees itself on close, which is why the returned closure holds it through a
    // QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Choose a Colour"));
    // open() shows it modal to its window and returns at once, so the main loop keeps running.
    dialog->setWindowModality(Qt::WindowModal);
    // The colour chosen so far, shown by the swatch and the code.
    struct Choice {
        QColor colour;
        std::vector<QToolButton*> swatches;
        QLineEdit* code = nullptr;
        void show()
        {
            for (int i = 0; i < int(swatches.size()); ++i)
                swatches[i]->setStyleSheet(
                    swatchStyle(QColorDialog::standardColor(i), QColorDialog::standardColor(i) == colour));
            // Rewriting the field only when it differs ignoring case leaves a code the user typed,
            // such as "#FF8000", as typed.
            if (code->text().compare(colour.name(), Qt::CaseInsensitive) != 0)
                code->setText(colour.name());
        }
    };
    // Shared by the connected lambdas, so it lives as long as any of them.
    auto choice = std::make_shared<Choice>();
    // An invalid starting colour falls back to black.
    choice->colour = initial.isValid() ? initial : QColor(Qt::black);

    auto* layout = new QVBoxLayout(dialog);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int i = 0; i < swatchCount; ++i) {
        auto* swatch = new QToolButton;
        swatch->setFixedSize(swatchSize, swatchSize);
        swatch->setAccessibleName(QColorDialog::standardColor(i).name());
        QObject::connect(swatch, &QToolButton::clicked, dialog, [choice, i] {
            choice->colour = QColorDialog::standardColor(i);
            choice->show();
        });
        // Example: swatch 13 goes to row 1, column 5; the 48 swatches fill six rows of eight.
        grid->addWidget(swatch, i / swatchColumns, i % swatchColumns);
        choice->swatches.push_back(swatch);
    }
    choice->code = new QLineEdit;
    // Only '#' and exactly six hex digits are acceptable; shorter text is still allowed while
    // typing but not acceptable.
    choice->code->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{6}")), choice->code));
    QObject::connect(choice->code, &QLineEdit::textEdited, dialog, [choice](const QString& text) {
        // Only a complete code changes the choice, so partial input leaves the previous colour
        // shown.
        if (choice->code->hasAcceptableInput()) {
            choice->colour = QColor(text);
            choice->show();
        }
    });
    choice->show();
    layout->addLayout(grid);
    layout->addWidget(choice->code);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // finished comes once when the dialog closes, by OK, Cancel or the returned closure's reject;
    // only OK passes the colour.
    QObject::connect(dialog, &QDialog::finished, dialog, [choice, completion](int result) {
        if (completion)
            completion(result == QDialog::Accepted ? std::optional<QColor>(choice->colour) : std::nullopt);
    });
    // Over the app's window, and no larger than it.
    if (host) {
        // Example: a 400 by 500 hint over a 375 by 667 window becomes 375 by 500, centred on the
        // window.
        const QSize size = dialog->sizeHint().boundedTo(host->size());
        dialog->resize(size);
        dialog->move(host->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    dialog->open();
    return [shown = QPointer<QDialog>(dialog)] {
        if (shown)
            shown->reject();
    };
}

void ColorChooser::answerForTesting(std::optional<std::optional<QColor>> answer)
{
    testAnswer = std::move(answer);
    // The count starts again from zero with each new answer.
    requests = 0;
}

int ColorChooser::requestCount()
{
    return requests;
}

} // namespace platform
