// WindowsNative.pickFolder against Wine's own IFileOpenDialog, shown on the Xvfb display and
// driven from another thread of the test as a user would: typing a path into the dialog's
// file name box and pressing Enter, or cancelling it.
#include <jni.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "com_apartment_probe.h"
#include "fake_jvm.h"
#include "import_hooks.h"
#include "library.h"
#include "temp_folder.h"
#include "test_window.h"

namespace tavimero::testing {

namespace {

using PickFolder = jstring JNICALL(JNIEnv*, jclass, jlong);

// --- Finding and driving the dialog ---

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring textOf(HWND window) {
    std::wstring text(1024, L'\0');
    const auto length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A visible dialog window of this process that `accept` takes, or null after the timeout.
HWND waitForDialog(const std::function<bool(HWND)>& accept,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    struct Search {
        const std::function<bool(HWND)>* accept;
        HWND found = nullptr;
    } search{&accept};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(context);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process != GetCurrentProcessId() || !IsWindowVisible(window) || classOf(window) != L"#32770" ||
                    !(*s.accept)(window))
                    return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

HWND fileNameBox(HWND dialog) {
    HWND edit = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) -> BOOL {
            if (classOf(child) != L"Edit" || !IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    return edit;
}

// Waits until the window's thread has handled everything posted to it so far.
void settle(HWND window) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10'000, &ignored);
}

// Put in whole rather than key by key: the box completes what is typed into it on a
// background thread, and Enter would then pick whatever completion had come up.
void typeInto(HWND edit, const std::wstring& text) {
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    settle(edit);
}

void pressEnter(HWND edit) {
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0);
}

// What the driver saw of the dialog.
struct Seen {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    DWORD thread = 0;
    std::optional<bool> ownerEnabled;  // while the dialog was up
    std::wstring typed;                // what the file name box held before Enter
    bool refusal = false;              // a message box that turned the choice down
    bool stayedOpen = false;           // neither took the choice nor turned it down
};

enum class Answer { cancel, close, typePath };

// Acts on the file dialog as the user would, from a thread of its own.
class Driver {
public:
    explicit Driver(Answer answer, std::wstring path = {})
        : thread_([this, answer, path = std::move(path)] { drive(answer, path); }) {}
    ~Driver() {
        if (thread_.joinable()) thread_.join();
    }

    const Seen& seen() {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    void drive(Answer answer, const std::wstring& path) {
        const HWND dialog = waitForDialog([](HWND window) { return fileNameBox(window) != nullptr; });
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog showed";
            return;
        }
        seen_.dialog = dialog;
        seen_.owner = GetWindow(dialog, GW_OWNER);
        seen_.thread = GetWindowThreadProcessId(dialog, nullptr);
        if (seen_.owner != nullptr) seen_.ownerEnabled = IsWindowEnabled(seen_.owner) != FALSE;
        settle(dialog);

        switch (answer) {
            case Answer::cancel: PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); return;
            case Answer::close: PostMessageW(dialog, WM_CLOSE, 0, 0); return;
            case Answer::typePath: break;
        }
        const HWND edit = fileNameBox(dialog);
        typeInto(edit, path);
        seen_.typed = textOf(edit);
        pressEnter(edit);

        // A choice that the dialog turns down brings up a message box over it; answer that and
        // cancel the dialog, so that the call ends either way. So too when the dialog takes
        // Enter for something else and stays.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsWindow(dialog) && std::chrono::steady_clock::now() < deadline) {
            const HWND box = waitForDialog([&](HWND window) { return GetWindow(window, GW_OWNER) == dialog; },
                                           std::chrono::milliseconds(100));
            if (box == nullptr) continue;
            seen_.refusal = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            settle(dialog);
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        if (!IsWindow(dialog)) return;
        seen_.stayedOpen = true;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }

    Seen seen_;
    std::thread thread_;
};

// --- Hooks on the library's COM imports ---

struct ComFakes {
    std::mutex lock;
    std::optional<HRESULT> creationFails;
    std::vector<void*> freed;  // what the library gave to CoTaskMemFree
    decltype(&CoCreateInstance) realCreate = nullptr;
    decltype(&CoTaskMemFree) realFree = nullptr;
};
ComFakes com;

HRESULT WINAPI hookedCreate(REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object) {
    if (com.creationFails) {
        *object = nullptr;
        return *com.creationFails;
    }
    return com.realCreate(id, outer, context, interfaceId, object);
}

// Blocks, that is, leaving out CoTaskMemFree(nullptr), which frees nothing.
std::size_t freedBlocks() {
    const std::scoped_lock hold(com.lock);
    return com.freed.size() - static_cast<std::size_t>(std::count(com.freed.begin(), com.freed.end(), nullptr));
}

void WINAPI hookedFree(LPVOID block) {
    {
        const std::scoped_lock hold(com.lock);
        com.freed.push_back(block);
    }
    com.realFree(block);
}

class PickFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        com.realCreate = createHook.original<std::remove_pointer_t<decltype(&CoCreateInstance)>>();
        com.realFree = freeHook.original<std::remove_pointer_t<decltype(&CoTaskMemFree)>>();
        com.creationFails.reset();
        com.freed.clear();
    }

    void TearDown() override {
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
        EXPECT_EQ(jvm.liveStringChars(), 0);
    }

    // pickFolder on a fresh thread that starts in `before`, with a window of the thread's
    // own as the owner when asked for; the thread's apartment must be the same afterwards.
    // None for a null result, after which the thread's pending exception is in `pending`.
    std::optional<std::wstring> pick(Apartment before = Apartment::none, HWND* ownedBy = nullptr) {
        std::optional<std::wstring> result;
        std::thread([&] {
            callerThread = GetCurrentThreadId();
            ASSERT_EQ(enterApartment(before), S_OK);
            std::optional<TestWindow> owner;
            if (ownedBy != nullptr) {
                owner.emplace();
                *ownedBy = owner->get();
                ASSERT_NE(*ownedBy, nullptr);
            }
            result = call(owner ? owner->get() : nullptr);
            pending = jvm.pendingException();
            jvm.clearException();
            // Wine's dialog calls OleInitialize on the thread that shows it and never
            // OleUninitialize, so a thread that was in no apartment comes back in a
            // single-threaded one; the library's own join and leave are counted instead.
            if (before != Apartment::none) {
                EXPECT_EQ(currentApartment(), before);
                CoUninitialize();
            }
        }).join();
        return result;
    }

    std::optional<std::wstring> call(HWND owner) {
        static PickFolder* const pickFolder =
            tavimeroRaw().exportOf<PickFolder>("Java_orvanel_tavimero_photo_platform_WindowsNative_pickFolder");
        const jstring path = pickFolder(jvm.env(), nullptr, static_cast<jlong>(reinterpret_cast<std::intptr_t>(owner)));
        if (path == nullptr) return std::nullopt;
        const std::optional<std::u16string> text = jvm.text(path);
        if (!text) {
            ADD_FAILURE() << "the result is not a string";
            return std::nullopt;
        }
        return std::wstring(text->begin(), text->end());
    }

    FakeJvm jvm;
    const HMODULE library = tavimeroRaw().module();
    const ImportHook createHook{library, "ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(&hookedCreate)};
    const ImportHook freeHook{library, "ole32.dll", "CoTaskMemFree", reinterpret_cast<void*>(&hookedFree)};
    std::string pending;
    DWORD callerThread = 0;
    const TempFolder folders;
    // Outside ASCII, so that a path narrowed anywhere on its way would show.
    const std::wstring pickedPath = (folders / L"Fotos \u00dcbersee \u5199\u771f").native();
};

std::wstring created(const std::wstring& path) {
    std::filesystem::create_directories(path);
    return path;
}

// --- Tests ---

TEST_F(PickFolderTest, CancelledDialogGivesNull) {
    for (const Answer answer : {Answer::cancel, Answer::close}) {
        Driver driver(answer);
        EXPECT_EQ(pick(), std::nullopt);
        EXPECT_EQ(pending, "") << "a cancel is no failure of the JVM's";
        const Seen& seen = driver.seen();
        EXPECT_NE(seen.dialog, nullptr);
        EXPECT_EQ(seen.owner, nullptr) << "no owner was given";
        EXPECT_EQ(freedBlocks(), 0u);
    }
}

TEST_F(PickFolderTest, TypedFolderGivesItsPath) {
    created(pickedPath);
    Driver driver(Answer::typePath, pickedPath);
    EXPECT_EQ(pick(), pickedPath);
    const Seen& seen = driver.seen();
    EXPECT_EQ(seen.typed, pickedPath) << "the file name box held what was typed";
    EXPECT_FALSE(seen.refusal);
    EXPECT_FALSE(seen.stayedOpen);
    EXPECT_EQ(seen.owner, nullptr);
    // The system's copy of the path, and nothing else, went back to COM's allocator.
    EXPECT_EQ(freedBlocks(), 1u);
}

// The dialog is modal to the application's window: owned by it, which it disables meanwhile.
TEST_F(PickFolderTest, OwnerWindowOwnsTheDialog) {
    created(pickedPath);
    Driver driver(Answer::typePath, pickedPath);
    HWND owner = nullptr;
    EXPECT_EQ(pick(Apartment::none, &owner), pickedPath);
    const Seen& seen = driver.seen();
    EXPECT_EQ(seen.owner, owner);
    EXPECT_EQ(seen.ownerEnabled, false);
}

// Only folders: a file's path is turned down by the dialog itself, which then stays open.
TEST_F(PickFolderTest, FileIsNotAccepted) {
    const std::wstring file = (folders / L"photo.jpg").native();
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    Driver driver(Answer::typePath, file);
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_TRUE(driver.seen().refusal) << "the dialog took a file for a folder";
}

TEST_F(PickFolderTest, DialogThatCannotBeCreatedGivesNull) {
    com.creationFails = REGDB_E_CLASSNOTREG;
    const ComCallRecorder comCalls;
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_EQ(comCalls.leaves(), 1) << "the apartment is left on that path too";
}

TEST_F(PickFolderTest, JvmOutOfMemoryGivesNullAndFreesThePath) {
    created(pickedPath);
    Driver driver(Answer::typePath, pickedPath);
    jvm.failNextCreation();
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_EQ(pending, "java/lang/OutOfMemoryError");
    EXPECT_EQ(freedBlocks(), 1u);
}

// The apartment that the library joins for the dialog, as Microsoft's dialog samples do.
constexpr DWORD dialogModel = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

bool threadEnded(DWORD id) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (thread == nullptr) return true;  // gone altogether
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// On a thread of a multithreaded apartment, where the shell's dialogs must not run, a
// short-lived single-threaded thread of the library's own shows the dialog, and the calling
// thread stays in its apartment.
void expectDialogOnThreadOfItsOwn(const ComCallRecorder& calls, const Seen& seen, DWORD callerThread) {
    EXPECT_EQ(calls.models(), (std::vector<DWORD>{dialogModel, dialogModel}));
    EXPECT_EQ(calls.joins(), (std::vector<HRESULT>{RPC_E_CHANGED_MODE, S_OK})) << "the caller's, then its own";
    EXPECT_EQ(calls.leaves(), 1) << "only the dialog's thread left its apartment";
    EXPECT_NE(seen.thread, callerThread);
    EXPECT_TRUE(threadEnded(seen.thread)) << "the dialog's thread is over when the call returns";
}

class PickFolderApartment : public PickFolderTest, public ::testing::WithParamInterface<Apartment> {};

TEST_P(PickFolderApartment, ThreadKeepsItsApartment) {
    created(pickedPath);
    const ComCallRecorder comCalls;
    Driver driver(Answer::typePath, pickedPath);
    EXPECT_EQ(pick(GetParam()), pickedPath);
    const Seen& seen = driver.seen();
    if (GetParam() == Apartment::multithreaded) return expectDialogOnThreadOfItsOwn(comCalls, seen, callerThread);
    expectOwnJoinAndLeave(comCalls, GetParam(), dialogModel);
    EXPECT_EQ(seen.thread, callerThread) << "shown on the calling thread";
}

INSTANTIATE_TEST_SUITE_P(Before, PickFolderApartment,
                         ::testing::Values(Apartment::none, Apartment::multithreaded, Apartment::singleThreaded),
                         [](const ::testing::TestParamInfo<Apartment>& info) { return apartmentName(info.param); });

// The owner window belongs to the waiting thread, to which the dialog's thread sends the
// messages that disable and enable it: the waiting thread handles them.
TEST_F(PickFolderTest, OwnerWindowOfAMultithreadedThreadOwnsTheDialog) {
    created(pickedPath);
    const ComCallRecorder comCalls;
    Driver driver(Answer::typePath, pickedPath);
    HWND owner = nullptr;
    EXPECT_EQ(pick(Apartment::multithreaded, &owner), pickedPath);
    const Seen& seen = driver.seen();
    EXPECT_EQ(seen.owner, owner);
    EXPECT_EQ(seen.ownerEnabled, false);
    expectDialogOnThreadOfItsOwn(comCalls, seen, callerThread);
}

TEST_F(PickFolderTest, CancelledOnThreadOfItsOwnGivesNull) {
    const ComCallRecorder comCalls;
    Driver driver(Answer::cancel);
    EXPECT_EQ(pick(Apartment::multithreaded), std::nullopt);
    EXPECT_EQ(pending, "");
    expectDialogOnThreadOfItsOwn(comCalls, driver.seen(), callerThread);
}

}  // namespace

}  // namespace tavimero::testing
