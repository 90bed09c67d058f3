#include "InputFile.h"

#include "quillmar/ClsCob.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUILLMAR_CAN_MAP 1
#endif

namespace quillmar::cli {

#ifdef QUILLMAR_CAN_MAP
namespace {
constexpr off_t MapFrom = off_t{16} << 20;
}
#endif

InputFile::InputFile(const std::string& path) {
#ifdef QUILLMAR_CAN_MAP
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        // Only large files are mapped: a mapped file that another program
        // cuts short while it is read ends the process with SIGBUS, and for
        // the usual small file a copy costs nothing.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= MapFrom) {
            void* mapping = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapping != MAP_FAILED) {
                mapping_ = mapping;
                mappedLength_ = static_cast<std::size_t>(info.st_size);
                bytes_ = {static_cast<const char*>(mapping), mappedLength_};
            }
        }
        ::close(fd);
        if (mapping_) return;
    }
#endif
    copy_ = readCobFile(path);
    bytes_ = copy_;
}

InputFile::~InputFile() {
#ifdef QUILLMAR_CAN_MAP
    if (mapping_) ::munmap(mapping_, mappedLength_);
#endif
}

} // namespace quillmar::cli
