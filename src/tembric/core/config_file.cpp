#include "config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../errors.hpp"

namespace tembric::core {

namespace {

using nlohmann::json;

void read_string(const json& section, const char* key, std::optional<std::string>& out) {
    if (section.contains(key) && section[key].is_string()) out = section[key].get<std::string>();
}

// A stream buffer over an open file descriptor, which it closes. The JSON
// reader takes one character at a time and stops after the first value, so
// the file is read only as far as that value reaches. A read error ends the
// input like the end of the file.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    ~DescriptorBuffer() override { ::close(fd_); }

protected:
    int_type underflow() override {
        ssize_t n;
        do {
            n = ::read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    int fd_;
    char buffer_[4096];
};

bool is_regular(const struct stat& st) { return S_ISREG(st.st_mode); }

// Opens path for reading when it names a regular file (after symlinks), and
// returns -1 otherwise. Anything else could block or never end: opening a
// FIFO waits for a writer, and /dev/zero or a terminal gives endless or
// interactive input, all while the caller holds the interpreter lock. The
// first stat keeps devices from being opened at all (opening some has effects
// of its own); the file could still be replaced between that check and the
// open, so the open does not wait (O_NONBLOCK: a FIFO without a writer opens
// at once) and fstat checks the object actually opened. For a regular file
// O_NONBLOCK changes nothing. A path with an embedded NUL names no file: the
// operating system would see only the part before the NUL, another file.
int open_regular_file(const std::string& path) {
    struct stat st;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !is_regular(st)) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !is_regular(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when
// none does (a stray continuation byte, an overlong form, a surrogate, a value
// beyond U+10FFFF, a truncated sequence).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// The reader's message quotes the bytes it read last, which need not be
// UTF-8; the message becomes Python text, so every byte outside a well-formed
// UTF-8 sequence is written as \xNN.
std::string escape_invalid_utf8(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = utf8_sequence_length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            const auto b = static_cast<unsigned char>(text[i++]);
            out += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
        }
    }
    return out;
}

}  // namespace

AlgoConfig load_config(const std::string& path) {
    const int fd = open_regular_file(path);
    if (fd < 0) throw std::runtime_error(errors::kConfigNotOpened + path);
    DescriptorBuffer buffer(fd);
    std::istream in(&buffer);

    json doc;
    try {
        in >> doc;  // reads one value; whatever follows it is left unread
    } catch (const json::parse_error& e) {
        throw std::runtime_error(std::string(errors::kJsonParse) + escape_invalid_utf8(e.what()));
    }

    AlgoConfig config;
    if (!doc.is_object()) return config;

    if (doc.contains("sorting") && doc["sorting"].is_object()) {
        const json& sorting = doc["sorting"];
        read_string(sorting, "prefer", config.sorting.prefer);
        read_string(sorting, "fallback", config.sorting.fallback);
        // Integers only (signed or unsigned); 32.0 or 3e1 are ignored. A negative
        // value wraps modulo 2^64, so every input then counts as small.
        if (sorting.contains("small_threshold") && sorting["small_threshold"].is_number_integer())
            config.sorting.small_threshold = sorting["small_threshold"].get<std::size_t>();
    }
    if (doc.contains("searching") && doc["searching"].is_object()) {
        const json& searching = doc["searching"];
        read_string(searching, "prefer", config.searching.prefer);
        read_string(searching, "fallback", config.searching.fallback);
    }
    return config;
}

}  // namespace tembric::core
