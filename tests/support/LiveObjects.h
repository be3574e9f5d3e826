#pragma once

// Counts the objects of a Qt class that are alive now, whoever made them,
// the libraries the tests only load included: through the hooks Qt calls as
// every object is made and destroyed (those debugging tools use).

#include <QObject>
#include <QtGlobal>
#include <mutex>
#include <thread>
#include <unordered_set>

extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace testsupport {

// Sees the objects that the main thread makes from its first use on. Never
// destroyed: another thread may be inside a hook at any time.
class LiveObjects {
public:
    static LiveObjects& shared()
    {
        static auto* live = new LiveObjects;
        return *live;
    }

    // Only from the main thread, whose objects no other thread destroys meanwhile.
    // The sanitizer cannot tell the type of an object whose class a library
    // keeps to itself, and would stop here: its check is off.
#if defined(__GNUC__)
    __attribute__((no_sanitize("vptr")))
#endif
    int count(const char* className) const
    {
        const std::lock_guard lock(mutex_);
        int n = 0;
        for (const QObject* object : objects_)
            for (const QMetaObject* type = object->metaObject(); type; type = type->superClass())
                if (qstrcmp(type->className(), className) == 0) {
                    ++n;
                    break;
                }
        return n;
    }

private:
    // Qt's own numbering of its hooks, unchanged since Qt 5.4.
    static constexpr int addHook = 3;
    static constexpr int removeHook = 4;
    using Hook = void (*)(QObject*);

    LiveObjects()
        : mainThread_(std::this_thread::get_id()), previousAdd_(qtHookData[addHook]),
          previousRemove_(qtHookData[removeHook])
    {
        qtHookData[addHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[removeHook] = reinterpret_cast<quintptr>(&removed);
    }

    static void added(QObject* object)
    {
        LiveObjects& self = shared();
        if (std::this_thread::get_id() == self.mainThread_) {
            const std::lock_guard lock(self.mutex_);
            self.objects_.insert(object);
        }
        if (self.previousAdd_)
            reinterpret_cast<Hook>(self.previousAdd_)(object);
    }
    static void removed(QObject* object)
    {
        LiveObjects& self = shared();
        {
            const std::lock_guard lock(self.mutex_);
            self.objects_.erase(object);
        }
        if (self.previousRemove_)
            reinterpret_cast<Hook>(self.previousRemove_)(object);
    }

    const std::thread::id mainThread_;
    const quintptr previousAdd_;
    const quintptr previousRemove_;
    mutable std::mutex mutex_;
    std::unordered_set<const QObject*> objects_;
};

} // namespace testsupport
