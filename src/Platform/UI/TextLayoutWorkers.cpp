#include "Platform/UI/TextLayoutWorkers.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/RichText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace platform::richtext {

namespace {

// Texts too costly to lay out in place are imported and laid out at their
// width on worker threads, the cheapest first, so that texts asked for later
// never wait behind a costly one, and never more costly ones at once than
// leave a thread for the others. A text whose every reader is gone is not laid
// out. A few threads do every layout, one at a time each, and take apart the
// documents they made: Qt's fonts and their FreeType faces belong to the
// thread that loaded them, and the document's lines hold them. The threads
// last, so that the fonts they loaded serve their next layouts: loading a
// script's fonts anew takes Qt up to 200 ms with its font database locked,
// and every thread that lays out text meanwhile, the main one too, waits.
class LayoutWorkers {
public:
    static LayoutWorkers& shared()
    {
        static auto* workers = new LayoutWorkers;
        return *workers;
    }

    // Main thread.
    void ask(const std::shared_ptr<AttributedString::Text>& text, double width, TextAlignment alignment)
    {
        const Key key{text->preparation.get(), width, int(alignment)};
        auto it = jobs_.find(key);
        if (it == jobs_.end()) {
            // A screen is not settled while one of its texts still takes its form.
            if (!busy_)
                busy_ = Application::beginBusy();
            it = jobs_.insert(key, Job{text->preparation, {}});
            // Unread, a text is judged by its length until a worker reads it.
            const qint64 cost = text->rich ? text->rich->cost
                                           : qint64(HtmlLimits::perCharacter * double(text->preparation->html.size()));
            queue_.emplace(cost, key);
        }
        for (const auto& waiting : it->waiting)
            if (waiting.lock() == text)
                return;
        it->waiting.push_back(text);
        startSome();
    }

private:
    struct Key {
        const void* source;
        double width;
        int alignment;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.source, key.width, key.alignment); }
    struct Job {
        std::shared_ptr<Preparation> source;
        std::vector<std::weak_ptr<AttributedString::Text>> waiting;
    };

    // Past this, a text counts as costly.
    static constexpr qint64 costly = 100'000;

    LayoutWorkers()
    {
        threads_ = std::max(2, QThread::idealThreadCount() / 2);
        for (int i = 0; i < threads_; ++i) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("Text layout"));
            auto* anchor = new QObject;
            anchor->moveToThread(thread);
            thread->start(QThread::LowPriority);
            workers_.push_back({thread, anchor, false});
        }
        // Qt's fonts and the application end after the layouts under way.
        qAddPostRoutine([] { shared().waitForBuilding(); });
    }

    void startSome()
    {
        while (!queue_.empty() && running_ < threads_) {
            const auto next = queue_.begin();
            const bool isCostly = next->first > costly;
            if (isCostly && costlyRunning_ + 1 >= threads_)
                return;
            const Key key = next->second;
            queue_.erase(next);
            Job& job = jobs_[key];
            if (std::all_of(job.waiting.begin(), job.waiting.end(), [](const auto& w) { return w.expired(); })) {
                jobs_.remove(key);
                continue;
            }
            start(key, job.source, isCostly);
        }
        if (jobs_.isEmpty())
            busy_.reset();
    }

    void start(const Key& key, const std::shared_ptr<Preparation>& preparation, bool isCostly)
    {
        const auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.busy; });
        if (idle == workers_.end())
            return;
        idle->busy = true;
        const size_t index = size_t(idle - workers_.begin());
        ++running_;
        ++building_;
        costlyRunning_ += isCostly ? 1 : 0;
        QThread* main = QThread::currentThread();
        QMetaObject::invokeMethod(idle->anchor, [this, key, preparation, main, isCostly, index] {
            {
                const std::shared_ptr<const RichSource> source = preparation->prepared();
                QThread* worker = QThread::currentThread();
                std::shared_ptr<TextDocument> doc(new TextDocument, [worker](TextDocument* d) { handBack(d, worker); });
                doc->self = doc;
                setUp(*doc, source->font, TextAlignment(key.alignment));
                build(*doc, *source, key.width, TextAlignment(key.alignment), true);
                doc->onWorker = false;
                doc->moveToThread(main);
                // Handed over whole: the worker keeps no copy of its own.
                DispatchQueue::main().async([this, key, doc = std::move(doc), source, isCostly, index] {
                    finished(key, doc, source, isCostly, index);
                });
            }
            --building_;
        });
    }

    // A long text takes a while to take apart too: it is done on its worker,
    // which only the thread the document lives on may hand it to. Qt may let
    // go of a queued call's last copy on the thread that queued it, so the
    // last reference can go on any thread.
    static void handBack(TextDocument* d, QThread* worker)
    {
        if (d->thread() != QThread::currentThread()) {
            DispatchQueue::main().async([d, worker] { handBack(d, worker); });
            return;
        }
        d->moveToThread(worker);
        d->deleteLater();
    }

    void finished(const Key& key, const std::shared_ptr<TextDocument>& doc,
                  const std::shared_ptr<const RichSource>& source, bool isCostly, size_t index)
    {
        workers_[index].busy = false;
        --running_;
        costlyRunning_ -= isCostly ? 1 : 0;
        const Job job = jobs_.take(key);
        doc->askForPicturesLeft();
        for (const auto& weak : job.waiting)
            if (auto text = weak.lock()) {
                if (!text->rich)
                    text->rich = source;
                text->laidOut(key.width, TextAlignment(key.alignment), doc, true);
            }
        startSome();
    }

    // Layouts under way end before Qt's fonts do.
    // Bounded: the player's end must not hang on a layout Qt never ends.
    void waitForBuilding()
    {
        QElapsedTimer waited;
        waited.start();
        while (building_ > 0 && waited.elapsed() < 5000)
            QThread::msleep(5);
    }

    struct Worker {
        QThread* thread;
        // Lives on the thread: what is asked of it runs there.
        QObject* anchor;
        bool busy;
    };

    int threads_ = 2;
    std::vector<Worker> workers_;
    int running_ = 0;
    int costlyRunning_ = 0;
    std::multimap<qint64, Key> queue_;
    QHash<Key, Job> jobs_;
    std::atomic<int> building_ = 0;
    std::shared_ptr<Application::BusyToken> busy_;
};

} // namespace

void layOutOnWorker(const std::shared_ptr<AttributedString::Text>& text, double width, TextAlignment alignment)
{
    LayoutWorkers::shared().ask(text, width, alignment);
}

} // namespace platform::richtext
