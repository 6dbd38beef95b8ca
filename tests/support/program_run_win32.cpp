// Child processes over CreateProcessW and anonymous pipes.
//
// The arguments are quoted the way the C runtime and CommandLineToArgvW
// split them again, so the child sees exactly the words the test gave. Only
// the child's three standard handles are inheritable while it starts; two
// threads collect its output and errors, so a child that fills a pipe never
// blocks.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace velmo::testing {
namespace {

std::wstring wide(const std::string& utf8) {
    return host_path(utf8).wstring();
}

// Backslashes are literal except before a quote, where each of them needs
// escaping; a word with a blank or a quote (or no character) is quoted.
void append_quoted(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = nullptr;
    }
};

// A pipe whose `child_end` is inheritable and whose other end is not.
void make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) throw std::runtime_error("pipe");
    ::SetHandleInformation(child_reads ? write_end.h : read_end.h, HANDLE_FLAG_INHERIT, 0);
}

HANDLE open_null(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ProgramResult run_program(const std::string& program, const ProgramRun& run) {
    ProgramResult result;
    Handle out_read, out_write, err_read, err_write, in_read, in_write;
    if (!run.no_standard_streams) {
        make_pipe(out_read, out_write, false);
        make_pipe(err_read, err_write, false);
        if (run.input) {
            make_pipe(in_read, in_write, true);
        } else {
            in_read.h = open_null(GENERIC_READ);
        }
    }
    if (run.close_output) out_read.reset();

    std::wstring application = wide(program);
    std::wstring line;
    append_quoted(line, application);
    for (const std::string& a : run.args) {
        line += L' ';
        append_quoted(line, wide(a));
    }
    std::wstring directory = wide(run.directory);

    // The child inherits the environment, with the test's settings added
    // for the moment it starts (one test runs at a time in a program).
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    for (const auto& [name, value] : run.environment) {
        std::wstring wide_name = wide(name);
        wchar_t was[32768];
        DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), was, 32768);
        saved.emplace_back(wide_name,
                           n > 0 && n < 32768 ? std::optional<std::wstring>(was) : std::nullopt);
        ::SetEnvironmentVariableW(wide_name.c_str(), wide(value).c_str());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read.h;
    startup.hStdOutput = out_write.h;
    startup.hStdError = err_write.h;
    PROCESS_INFORMATION process{};
    auto start = [&] {
        return ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr,
                                directory.empty() ? nullptr : directory.c_str(), &startup,
                                &process) != 0;
    };
    // Under wine a start has failed, rarely, while many programs started at
    // once (once in a dozen full parallel runs here); one more try after a
    // pause tells that apart from a program that cannot be started.
    bool started = start();
    if (!started) {
        ::Sleep(500);
        started = start();
    }
    for (const auto& [name, was] : saved)
        ::SetEnvironmentVariableW(name.c_str(), was ? was->c_str() : nullptr);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": system error " +
                                 std::to_string(::GetLastError()));
    Handle child(process.hProcess);
    ::CloseHandle(process.hThread);
    // The child holds its own copies now; the pipes end when it does.
    out_write.reset();
    err_write.reset();
    in_read.reset();

    auto collect = [](HANDLE from, std::string& into) {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0)
            into.append(buffer, n);
    };
    std::thread reader;
    if (out_read.h != nullptr) reader = std::thread(collect, out_read.h, std::ref(result.output));
    std::thread error_reader;
    if (err_read.h != nullptr)
        error_reader = std::thread(collect, err_read.h, std::ref(result.errors));
    if (run.input) {
        // Small inputs fit the pipe; the write end closes at once after them.
        std::size_t put = 0;
        while (put < run.input->size()) {
            DWORD n = 0;
            if (!::WriteFile(in_write.h, run.input->data() + put,
                             static_cast<DWORD>(run.input->size() - put), &n, nullptr) ||
                n == 0)
                break;
            put += n;
        }
        in_write.reset();
    }

    DWORD limit = static_cast<DWORD>(run.time_limit_seconds) * 1000u;
    if (::WaitForSingleObject(child.h, limit) != WAIT_OBJECT_0) {
        result.timed_out = true;
        ::TerminateProcess(child.h, 1);
        ::WaitForSingleObject(child.h, INFINITE);
    }
    if (reader.joinable()) reader.join();
    if (error_reader.joinable()) error_reader.join();
    DWORD code = 0;
    if (!result.timed_out && ::GetExitCodeProcess(child.h, &code))
        result.exit_code = static_cast<int>(code);
    return result;
}

std::string find_program(const std::string& name) {
    std::error_code error;
    auto is_file = [&](const std::filesystem::path& p) {
        return std::filesystem::is_regular_file(p, error);
    };
    std::wstring search;
    DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    search.resize(n);
    search.resize(::GetEnvironmentVariableW(L"PATH", search.data(), n));
    for (std::size_t start = 0; start <= search.size();) {
        std::size_t end = search.find(L';', start);
        if (end == std::wstring::npos) end = search.size();
        if (end > start) {
            std::filesystem::path candidate =
                std::filesystem::path(search.substr(start, end - start)) / host_path(name + ".exe");
            if (is_file(candidate)) {
                std::u8string u = candidate.u8string();
                return std::string(u.begin(), u.end());
            }
        }
        start = end + 1;
    }
    return std::string();
}

}  // namespace velmo::testing
