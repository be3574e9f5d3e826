#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

namespace player {

// A file mapped read-only into memory, for reading it without copying it.
//
// A file cut short while mapped would make any read past its new end raise
// SIGBUS and end the process. A handler catches that for the pages of every
// live mapping: it puts zeroed memory in place of the rest of the mapping, so
// that the read goes on and yields zeros, and marks the mapping damaged, so
// that whoever reads it can throw away what it read. A cut inside the last
// page raises nothing (the page reads zeros past the end): the file's size is
// checked again when a reader asks. A file rewritten in place is read as it
// now is; its readers cope with any bytes.
class MappedFile {
public:
    // None when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const MappedFile> open(const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* bytes() const { return bytes_; }
    qint64 size() const { return size_; }
    // Whether the file is shorter than when it was mapped.
    bool damaged() const;

private:
    MappedFile(int fd, char* bytes, qint64 size, size_t mappedLength, int slot);

    int fd_;
    char* bytes_;
    qint64 size_;
    size_t mappedLength_;
    int slot_;
    mutable std::atomic<bool> damaged_{false};
};

} // namespace player
