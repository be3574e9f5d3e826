#include "Platform/UI/TextLayoutWorkers.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/RichText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace platform::richtext {

namespace {

// Texts too costly to lay out in place are imported and laid out at their
// width on worker threads, the cheapest first, in two lanes of one thread
// each: cheap texts have a thread of their own, so that they never wait
// behind a costly one, nor behind one that was judged cheap and overruns:
// that one leaves the cheap lane for the costly one, which then holds it
// beside its own. One thread a lane, because every thread shaping text takes
// Qt's font database lock at each run of text it shapes, and the main thread
// takes the same lock to lay out and draw: with a thread for each core
// shaping Thai and Hindi, the main thread waited 100-600 ms at a time for it
// during a fling, though its own work took 4 ms. A text whose every reader is gone is not laid
// out. A few lasting threads do every layout, one at a time each, and take
// apart the documents they made: Qt's fonts and their FreeType faces belong
// to the thread that loaded them, and the document's lines hold them. The
// threads last so that the fonts they loaded serve their next layouts:
// loading a script's fonts anew takes Qt up to 200 ms with its font database
// locked, and every thread that lays out text meanwhile, the main one too,
// waits.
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
    enum class Lane { waiting, cheap, costly };
    struct Job {
        std::shared_ptr<Preparation> source;
        std::vector<std::weak_ptr<AttributedString::Text>> waiting;
        Lane lane = Lane::waiting;
        // Which start it is, for its overrun to be told from a later one's.
        quint64 run = 0;
        // The thread it runs on.
        size_t worker = 0;
    };

    // Past this, a text counts as costly.
    static constexpr qint64 costly = 100'000;
    // A cheap text still being laid out after this has overrun.
    static constexpr int overrunAfterMs = 500;

    LayoutWorkers()
    {
        overrunRoom_ = std::max(2, QThread::idealThreadCount() / 2);
        // Qt's fonts and the application end after the layouts under way.
        qAddPostRoutine([] { shared().waitForBuilding(); });
    }

    void startSome()
    {
        for (auto next = queue_.begin(); next != queue_.end();) {
            const bool isCostly = next->first > costly;
            if (!isCostly && cheapRunning_ >= 1) {
                next = queue_.upper_bound(costly);
                continue;
            }
            if (isCostly && costlyRunning_ >= 1)
                break;
            const Key key = next->second;
            next = queue_.erase(next);
            Job& job = jobs_[key];
            if (std::all_of(job.waiting.begin(), job.waiting.end(), [](const auto& w) { return w.expired(); })) {
                jobs_.remove(key);
                continue;
            }
            start(key, job, isCostly ? Lane::costly : Lane::cheap);
        }
        if (jobs_.isEmpty())
            busy_.reset();
    }

    void start(const Key& key, Job& job, Lane lane)
    {
        job.lane = lane;
        job.run = ++runs_;
        ++building_;
        (lane == Lane::cheap ? cheapRunning_ : costlyRunning_) += 1;
        if (lane == Lane::cheap)
            QTimer::singleShot(overrunAfterMs, [this, key, run = job.run] { overran(key, run); });
        // An idle thread, or a new one when every thread has a layout (an
        // overrun one among them): no more than both lanes hold at once.
        auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.busy; });
        if (idle == workers_.end()) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("Text layout"));
            auto* anchor = new QObject;
            anchor->moveToThread(thread);
            thread->start(QThread::LowPriority);
            idle = workers_.insert(workers_.end(), {thread, anchor, false});
        }
        idle->busy = true;
        job.worker = size_t(idle - workers_.begin());
        QThread* main = QThread::currentThread();
        QMetaObject::invokeMethod(idle->anchor, [this, key, preparation = job.source, main] {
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
                DispatchQueue::main().async([this, key, doc = std::move(doc), source] { finished(key, doc, source); });
            }
            --building_;
        });
    }

    // A cheap text that overruns makes room for the next cheap one, as long
    // as the costly lane holds few that overran.
    void overran(const Key& key, quint64 run)
    {
        const auto it = jobs_.find(key);
        if (it == jobs_.end() || it->run != run || it->lane != Lane::cheap || costlyRunning_ >= overrunRoom_)
            return;
        it->lane = Lane::costly;
        --cheapRunning_;
        ++costlyRunning_;
        startSome();
    }

    // A long text takes a while to take apart too: it is done on its worker,
    // which only the thread the document lives on may hand it to. Qt may let
    // go of a queued call's last copy on the thread that queued it, so the
    // last reference can go on any thread.
    static void handBack(TextDocument* d, QThread* worker)
    {
        // Once the application closes, nothing queued for its loop runs, a
        // move between threads can deadlock on the events it takes apart, and
        // a worker ending after Qt's fonts would crash: the document is left
        // to the process's end.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            return;
        if (d->thread() != QThread::currentThread()) {
            DispatchQueue::main().async([d, worker] { handBack(d, worker); });
            return;
        }
        d->moveToThread(worker);
        d->deleteLater();
    }

    void finished(const Key& key, const std::shared_ptr<TextDocument>& doc,
                  const std::shared_ptr<const RichSource>& source)
    {
        const Job job = jobs_.take(key);
        (job.lane == Lane::cheap ? cheapRunning_ : costlyRunning_) -= 1;
        workers_[job.worker].busy = false;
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

    // How many overrun texts the costly lane may hold at once.
    int overrunRoom_ = 2;
    std::vector<Worker> workers_;
    int cheapRunning_ = 0;
    int costlyRunning_ = 0;
    quint64 runs_ = 0;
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
