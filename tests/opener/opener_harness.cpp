#include "opener_harness.h"

#include "unique_handle.h"

#include <cwctype>
#include <memory>
#include <stdexcept>

namespace tavimero::opener::test {
namespace {

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

fs::path thisProgramDirectory() {
    std::vector<wchar_t> path(32'768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) throw failure("GetModuleFileNameW");
    return fs::path(std::wstring(path.data(), length)).parent_path();
}

void copyProgram(const fs::path& from, const fs::path& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) throw failure("copying " + from.string());
}

bool isAppDataEntry(std::wstring_view entry) {
    constexpr std::wstring_view name = L"APPDATA=";
    if (entry.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != name[i]) return false;
    return true;
}

}  // namespace

InstallTree installOpener(const fs::path& installDirectory) {
    const fs::path level2 = installDirectory / L"level1" / L"level2";
    fs::create_directories(level2);
    const fs::path built = thisProgramDirectory();
    InstallTree tree{installDirectory, level2 / L"opener.exe", installDirectory / L"started.txt"};
    copyProgram(built / L"opener.exe", tree.opener);
    copyProgram(built / L"opener_standin_launcher.exe", installDirectory / L"Tavimero Photo.exe");
    return tree;
}

std::wstring environmentWithAppData(const std::optional<std::wstring>& appData) {
    struct FreeStrings {
        void operator()(wchar_t* block) const noexcept { FreeEnvironmentStringsW(block); }
    };
    const std::unique_ptr<wchar_t, FreeStrings> own(GetEnvironmentStringsW());
    if (!own) throw failure("GetEnvironmentStringsW");
    std::wstring block;
    for (const wchar_t* entry = own.get(); *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        if (isAppDataEntry(text)) continue;
        block.append(text);
        block.push_back(L'\0');
    }
    if (appData) {
        block.append(L"APPDATA=" + *appData);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

StartedOpeners::StartedOpeners(const fs::path& opener, const std::vector<std::wstring>& arguments,
                               const std::wstring& environment, const fs::path& workingDirectory)
    : job_(CreateJobObjectW(nullptr, nullptr)), port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
    if (!job_ || !port_) throw failure("creating the job");
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = job_.get();
    association.CompletionPort = port_.get();
    if (!SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association))
        throw failure("SetInformationJobObject");
    // A test that stops early leaves nothing running into the next one.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        throw failure("SetInformationJobObject");

    std::vector<UniqueHandle> threads;
    for (const std::wstring& argumentText : arguments) {
        std::wstring commandLine = L"\"" + opener.wstring() + L"\" " + argumentText;
        std::wstring environmentCopy = environment;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        // Suspended until it is in the job, so that what it starts is in the job too.
        if (!CreateProcessW(opener.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environmentCopy.data(),
                            workingDirectory.c_str(), &startup, &created))
            throw failure("starting opener");
        processes_.emplace_back(created.hProcess);
        threads.emplace_back(created.hThread);
        processIds_.push_back(created.dwProcessId);
        if (!AssignProcessToJobObject(job_.get(), created.hProcess)) {
            TerminateProcess(created.hProcess, 99);
            throw failure("AssignProcessToJobObject");
        }
    }
    for (const UniqueHandle& thread : threads) ResumeThread(thread.get());
}

std::vector<FinishedRun> StartedOpeners::wait() {
    // A hang guard, not a measurement: a healthy run ends within seconds.
    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (!GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, 120'000))
            throw failure("waiting for the openers to end");
        if (key == reinterpret_cast<ULONG_PTR>(job_.get()) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
    }
    std::vector<FinishedRun> runs;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
        DWORD exitCode = 0;
        if (!GetExitCodeProcess(processes_[i].get(), &exitCode)) throw failure("GetExitCodeProcess");
        runs.push_back({processIds_[i], exitCode});
    }
    return runs;
}

std::vector<FinishedRun> runOpeners(const fs::path& opener, const std::vector<std::wstring>& arguments,
                                    const std::wstring& environment, const fs::path& workingDirectory) {
    return StartedOpeners(opener, arguments, environment, workingDirectory).wait();
}

std::vector<StartRecord> startRecords(const fs::path& startLog) {
    std::vector<StartRecord> records;
    if (!fs::exists(startLog)) return records;
    const std::wstring text = wide(readBytes(startLog));
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(L'\n', begin);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(begin, end - begin);
        const std::size_t firstTab = line.find(L'\t');
        const std::size_t secondTab = line.find(L'\t', firstTab + 1);
        if (secondTab == std::wstring::npos) throw std::runtime_error("a start record without two tabs");
        records.push_back({line.substr(0, firstTab), line.substr(firstTab + 1, secondTab - firstTab - 1),
                           line.substr(secondTab + 1)});
        begin = end + 1;
    }
    return records;
}

std::string readBytes(const fs::path& file) {
    const UniqueHandle handle{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!handle) throw failure("opening " + file.string());
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(handle.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    return bytes;
}

void writeFile(const fs::path& file, std::string_view bytes, std::uint64_t lastWriteTime) {
    const UniqueHandle handle{
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!handle) throw failure("creating " + file.string());
    DWORD written = 0;
    if (!WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        throw failure("writing " + file.string());
    FILETIME time{static_cast<DWORD>(lastWriteTime), static_cast<DWORD>(lastWriteTime >> 32)};
    if (!SetFileTime(handle.get(), nullptr, nullptr, &time)) throw failure("SetFileTime");
}

std::uint64_t lastWriteTime(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes))
        throw failure("GetFileAttributesExW");
    return (std::uint64_t{attributes.ftLastWriteTime.dwHighDateTime} << 32) |
           attributes.ftLastWriteTime.dwLowDateTime;
}

std::uint64_t systemTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    if (!fs::exists(directory)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
    return files;
}

std::optional<DWORD> dropFileProcessId(const fs::path& file) {
    if (file.extension() != L".txt") return std::nullopt;
    const std::wstring stem = file.stem().wstring();
    const std::size_t dash = stem.rfind(L'-');
    if (dash == std::wstring::npos || dash == 0 || dash + 1 == stem.size()) return std::nullopt;
    const std::wstring counter = stem.substr(0, dash);
    const std::wstring processId = stem.substr(dash + 1);
    const std::size_t firstDigit = counter[0] == L'-' ? 1 : 0;
    const auto decimal = [](std::wstring_view digits) {
        if (digits.empty() || (digits.size() > 1 && digits[0] == L'0')) return false;
        for (wchar_t c : digits)
            if (c < L'0' || c > L'9') return false;
        return true;
    };
    if (!decimal(std::wstring_view(counter).substr(firstDigit)) || !decimal(processId)) return std::nullopt;
    return static_cast<DWORD>(std::stoul(processId));
}

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (size <= 0) throw std::runtime_error("text that is not UTF-8");
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, text.data(), size);
    return text;
}

}  // namespace tavimero::opener::test
