/*
 * Maps files read-only and records each live mapping's address range in a fixed table of 64 slots,
 * so a SIGBUS handler, installed once, can match a fault to its mapping without locking. The
 * handler puts zeroed pages over the faulting page and the rest of the mapping, then sets the
 * owner's damaged flag. damaged() also compares the size and modification time against those seen
 * at open.
 */
#include "Utils/MappedFile.h"

#include <QFile>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace player {

namespace {

// The live mappings, as the signal handler sees them: it may take no lock.
struct Region {
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
    // Points at the owning MappedFile's flag and is cleared in its destructor before the object
    // goes away.
    std::atomic<std::atomic<bool>*> damaged{nullptr};
    std::atomic<bool> taken{false};
};
std::array<Region, 64> regions;
struct sigaction previousAction;
uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Region& region : regions) {
        const uintptr_t start = region.start.load(std::memory_order_acquire);
        const uintptr_t end = region.end.load(std::memory_order_acquire);
        // A start of 0 marks a free slot, or one whose range is not yet published.
        if (start == 0 || address < start || address >= end)
            continue;
        // With 4096-byte pages, a fault 5000 bytes into the mapping replaces everything from byte
        // 4096 to the mapping's end.
        const uintptr_t page = address & ~(pageSize - 1);
        // MAP_FIXED puts anonymous, zero-filled pages over the old ones, so the interrupted read
        // resumes and sees zeros. If this fails, the fault goes to the previous handling.
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            == MAP_FAILED)
            break;
        if (auto* damaged = region.damaged.load(std::memory_order_acquire))
            damaged->store(true, std::memory_order_release);
        return;
    }
    // Not a mapped file of ours: whatever would have happened without us.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        // With a default or ignore disposition, that disposition is restored, so the fault raised
        // again on return has its usual effect.
        sigaction(SIGBUS, &previousAction, nullptr);
    }
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

int takeRegion()
{
    for (size_t i = 0; i < regions.size(); ++i) {
        bool expected = false;
        if (regions[i].taken.compare_exchange_strong(expected, true))
            return int(i);
    }
    return -1;
}

} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const QString& path)
{
    installHandler();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const auto size = qint64(status.st_size);
    void* bytes = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    // Without a place in the table a cut file could not be caught: not mapped then.
    const int slot = bytes == MAP_FAILED ? -1 : takeRegion();
    if (slot < 0) {
        if (bytes != MAP_FAILED)
            munmap(bytes, size_t(size));
        ::close(fd);
        return nullptr;
    }
    // Rounded up to whole pages, so a 5000-byte file with 4096-byte pages covers 8192 bytes. The
    // handler and munmap use this range.
    const size_t length = (size_t(size) + pageSize - 1) & ~(pageSize - 1);
    std::shared_ptr<MappedFile> file(
        new MappedFile(fd, static_cast<char*>(bytes), size, length, slot, status.st_mtim));
    Region& region = regions[size_t(slot)];
    // Start is stored last: because the handler skips slots whose start is 0, it never sees a
    // range without its end and flag.
    region.damaged.store(&file->damaged_, std::memory_order_release);
    region.end.store(reinterpret_cast<uintptr_t>(bytes) + length, std::memory_order_release);
    region.start.store(reinterpret_cast<uintptr_t>(bytes), std::memory_order_release);
    return file;
}

MappedFile::MappedFile(int fd, char* bytes, qint64 size, size_t mappedLength, int slot, const timespec& modified)
    : fd_(fd)
    , bytes_(bytes)
    , size_(size)
    , mappedLength_(mappedLength)
    , slot_(slot)
    , modified_(modified)
{
}

MappedFile::~MappedFile()
{
    Region& region = regions[size_t(slot_)];
    region.start.store(0, std::memory_order_release);
    region.end.store(0, std::memory_order_release);
    region.damaged.store(nullptr, std::memory_order_release);
    munmap(bytes_, mappedLength_);
    ::close(fd_);
    // The slot is freed last, so a new open cannot reuse it while this range is still published.
    region.taken.store(false, std::memory_order_release);
}

bool MappedFile::damaged() const
{
    if (damaged_.load(std::memory_order_acquire))
        return true;
    struct stat status {};
    // An unchanged size and nanosecond modification time mean intact. A failed fstat counts as
    // damaged, and once set the flag stays set.
    if (fstat(fd_, &status) == 0 && qint64(status.st_size) == size_ && status.st_mtim.tv_sec == modified_.tv_sec
        && status.st_mtim.tv_nsec == modified_.tv_nsec)
        return false;
    damaged_.store(true, std::memory_order_release);
    return true;
}

} // namespace player
