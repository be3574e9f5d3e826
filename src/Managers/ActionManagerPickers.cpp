/*
 * Lets an action store a picked photo or document in a named variable. pickImage and pickDocument
 * store a callback bound to that variable, then present a picker with this manager as its
 * delegate. The delegate methods call the callback with a file name or a URL and dismiss the
 * picker. A picked image is encoded as JPEG and written to the documents folder on a background
 * queue, and the callback runs back on the main queue. Each pick replaces the callback stored
 * earlier for its source, so a result reaches whichever callback was set last.
 */
#include "Managers/ActionManager.h"

#include "Controllers/SectionNavigationController.h"
#include "Managers/SectionManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Image.h"
#include "Utils/PlovantaPath.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <charconv>

namespace player {

namespace {

using SourceType = platform::ImagePickerController::SourceType;

// Seconds since 1970 as the shortest decimal that reads back the same, always with a fraction.
QString timestampText()
{
    // Milliseconds are divided by 1000, so at most three fraction digits appear: 1700000000123 ms
    // gives "1700000000.123", and a whole second gains ".0".
    const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

std::function<void(const QString&)> storeIn(const QString& variable, const QString& logFormat)
{
    // The lambda captures copies of both strings, so it stays valid after the caller's strings are
    // gone.
    return [variable, logFormat](const QString& value) {
        VariableManager::sharedInstance().put(variable, value);
        LOG_DEBUG(logFormat.arg(value, variable));
    };
}

QByteArray jpegData(const platform::Image& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    // An empty array means the JPEG could not be written.
    if (!writer.write(image.pixels()))
        return {};
    return data;
}

} // namespace

void ActionManager::pickImage(ActionType type, const QString& variable)
{
    const SourceType source = type == ActionType::camera ? SourceType::camera : SourceType::photoLibrary;
    if (!platform::ImagePickerController::isSourceTypeAvailable(source))
        return;
    // When the source is unavailable, the earlier callback stays. When it is available, the
    // callback is set even if no navigation controller exists to present the picker.
    if (source == SourceType::camera)
        onCameraActionFinished = storeIn(variable, QStringLiteral("Image path (%1) stored in %2 from camera."));
    else
        onGalleryActionFinished = storeIn(variable, QStringLiteral("Image path (%1) stored in %2 from photo library."));
    auto navigation = SectionManager::sharedInstance().navigationController();
    if (!navigation)
        return;
    auto picker = std::make_shared<platform::ImagePickerController>(source);
    picker->setDelegate(this);
    navigation->present(picker, true);
}

void ActionManager::pickDocument(const QString& variable, const std::shared_ptr<platform::View>& anchor)
{
    onFileActionFinished = storeIn(variable, QStringLiteral("File path (%1) stored in %2."));
    auto navigation = SectionManager::sharedInstance().navigationController();
    auto* top = navigation ? navigation->topViewController() : nullptr;
    if (!top)
        return;
    auto picker = std::make_shared<platform::DocumentPickerViewController>();
    picker->setDelegate(this);
    picker->setModalPresentationStyle(platform::ModalPresentationStyle::formSheet);
    // The anchor places the popover when the form sheet is shown as one.
    picker->popoverPresentationController().sourceView = anchor;
    top->present(picker, true);
}

void ActionManager::imagePickerDidFinishPicking(platform::ImagePickerController& picker,
                                                const platform::ImagePickerController::MediaInfo& info)
{
    // The name starts from the picked file's name, or "camera" when there is none, e.g.
    // "camera_1700000000.123.jpg".
    QString base = info.referenceUrl ? info.referenceUrl->fileName() : QString();
    if (base.isEmpty())
        base = QStringLiteral("camera");
    const QString fileName = base + u'_' + timestampText() + QStringLiteral(".jpg");

    // A name in the variable must name a stored file: a file that is no
    // readable picture stores nothing, so it names nothing. A camera's photo
    // takes a second or more to encode and write: a worker does it.
    const auto documents = PlovantaPath::documentsPath();
    // Held weakly, so a picker that closes meanwhile is not kept alive by the worker.
    std::weak_ptr<platform::ViewController> weakPicker = picker.weak_from_this();
    const bool camera = picker.sourceType() == SourceType::camera;
    platform::DispatchQueue::global().async([this, image = info.originalImage, documents, fileName, weakPicker, camera] {
        const QByteArray data = image && !image->isNull() ? jpegData(*image) : QByteArray();
        const bool readable = !data.isEmpty();
        const bool saved = readable && documents
                           && platform::FileManager::defaultManager().writeAtomically(*documents + u'/' + fileName, data);
        platform::DispatchQueue::main().async([this, readable, saved, fileName, weakPicker, camera] {
            if (!readable) {
                LOG_ERROR(QStringLiteral("The picked file is not a readable picture; nothing was stored."));
            } else if (!saved) {
                LOG_ERROR(QStringLiteral("Error saving image from camera."));
            } else if (const auto& callback = camera ? onCameraActionFinished : onGalleryActionFinished) {
                callback(fileName);
            }
            if (const auto picker = weakPicker.lock())
                picker->dismiss(true);
        });
    });
}

void ActionManager::imagePickerDidCancel(platform::ImagePickerController& picker)
{
    picker.dismiss(true);
}

void ActionManager::documentPickerDidPickDocument(platform::DocumentPickerViewController& picker, const QUrl& url)
{
    // The URL is passed fully encoded; with no callback, the picker is still dismissed.
    if (onFileActionFinished)
        onFileActionFinished(url.toString(QUrl::FullyEncoded));
    picker.dismiss(true);
}

void ActionManager::documentPickerWasCancelled(platform::DocumentPickerViewController& picker)
{
    picker.dismiss(true);
}

} // namespace player
