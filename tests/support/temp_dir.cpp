// Temporary test directories over std::filesystem, the same on every host.
// Names are UTF-8 strings, converted to the host's own path form.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/program_run.h"

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace

std::filesystem::path host_path(const std::string& utf8_name) {
    // Going through char8_t makes the path read the bytes as UTF-8 on every host; a plain
    // std::string would be taken in the host's own narrow encoding.
    return fs::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("velmo-test-" + std::to_string(pick() % 1000000000u));
        std::error_code error;
        // True only when this call made the directory. A name already taken gives false without an
        // error, and a real failure gives false too, so both lead to another random name, up to
        // 100 tries.
        if (fs::create_directory(candidate, error)) {
            path_ = utf8(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failures without throwing, as an exception leaving a
    // destructor would end the program.
    fs::remove_all(host_path(path_), ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(host_path(*this / name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test reports it too.
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(host_path(*this / name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::symlink_status(host_path(*this / name), error).type() != fs::file_type::not_found &&
           !error;
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(host_path(path_)))
        all.push_back(utf8(e.path().filename()));
    // Directory iteration has no set order; sorting lets tests compare against a fixed list.
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace velmo::testing
