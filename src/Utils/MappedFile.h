#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>

namespace player {

// A file mapped read-only into memory, for reading it without copying it.
//
// A file cut short while mapped would make any read past its new end raise
// SIGBUS and end the process. A handler catches that for the pages of every
// live mapping: it puts zeroed memory in place of the rest of the mapping, so
// that the read goes on and yields zeros, and marks the mapping damaged, so
// that whoever reads it can throw away what it read. A cut inside the last
// page raises nothing (the page reads zeros past the end), and a file written
// to in place shows its new bytes through the mapping: its size and time of
// change are checked again when a reader asks. A file replaced by another
// (renamed over it) leaves the mapping whole: it still reads the old bytes.
class MappedFile {
public:
    // None when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const MappedFile> open(const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* bytes() const { return bytes_; }
    qint64 size() const { return size_; }
    // Whether the file changed since it was mapped (cut short, or written to):
    // its bytes may no longer be those first read.
    bool damaged() const;

private:
    MappedFile(int fd, char* bytes, qint64 size, size_t mappedLength, int slot, const timespec& modified);

    int fd_;
    char* bytes_;
    qint64 size_;
    size_t mappedLength_;
    int slot_;
    timespec modified_;
    mutable std::atomic<bool> damaged_{false};
};

} // namespace player
