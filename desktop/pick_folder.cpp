// WindowsNative.pickFolder: the shell's folder picker, shown modally with the system's
// defaults (no title, start folder or filter of our own), in a single-threaded apartment:
// on the calling thread, or, when that thread is in the multithreaded apartment, on a
// short-lived thread of its own.
#include <jni.h>
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <string>

#include "com_memory.h"
#include "com_apartment_join.h"
#include "guarded.h"
#include "jni_output.h"
#include "owned_handle.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

// As Microsoft's dialog samples join: no OLE 1 DDE window for the thread.
constexpr DWORD dialogApartment = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

// The chosen folder's path; none when the dialog cannot be made, is cancelled or gives no
// file-system path. Runs on a thread of a single-threaded apartment.
std::optional<std::wstring> showDialog(HWND owner) {
    // Released in the reverse order: the item, then the dialog.
    ComPtr<IFileOpenDialog> dialog;
    ComPtr<IShellItem> item;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.GetAddressOf()))))
        return std::nullopt;

    // Folders only, and only ones with a file-system path (no libraries or devices).
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);

    // Also fails when the user cancels.
    if (FAILED(dialog->Show(owner))) return std::nullopt;
    if (FAILED(dialog->GetResult(item.GetAddressOf()))) return std::nullopt;
    TaskMemSlot<wchar_t> path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.out))) return std::nullopt;
    return std::wstring(path.get());
}

struct DialogThreadWork {
    HWND owner;
    std::optional<std::wstring> folder;
};

DWORD WINAPI runDialogThread(void* context) noexcept {
    auto& work = *static_cast<DialogThreadWork*>(context);
    const ComApartmentJoin apartment(dialogApartment);
    work.folder = guarded<std::optional<std::wstring>>(std::nullopt, [&] { return showDialog(work.owner); });
    return 0;
}

// Until the thread has ended. The dialog sends messages to its owner window (it disables
// the owner while it is up); when the owner belongs to the waiting thread, they are handled
// here, or the two threads would wait for each other.
void waitHandlingSentMessages(HANDLE thread) {
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0) return;
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        // Delivers the sent messages; posted ones stay queued for the thread's own loop.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    WaitForSingleObject(thread, INFINITE);
}

// The shell's dialogs are not to be used from the multithreaded apartment ("Calling Shell
// Functions and Interfaces from a Multithreaded Apartment"): a thread of a single-threaded
// apartment of its own shows it, and the calling thread waits for it and stays where it was.
std::optional<std::wstring> showDialogOnThreadOfItsOwn(HWND owner) {
    DialogThreadWork work{owner, std::nullopt};
    const KernelHandle thread(CreateThread(nullptr, 0, runDialogThread, &work, 0, nullptr));
    if (thread.get() == nullptr) return std::nullopt;
    waitHandlingSentMessages(thread.get());
    return std::move(work.folder);
}

jstring pickFolder(JNIEnv* env, jlong owner) {
    const auto window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(owner));
    std::optional<std::wstring> folder;
    {
        // The dialog runs its modal loop in a single-threaded apartment.
        const ComApartmentJoin apartment(dialogApartment);
        folder = apartment.inOtherModel() ? showDialogOnThreadOfItsOwn(window) : showDialog(window);
    }
    if (!folder) return nullptr;
    return newString(env, *folder);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_pickFolder(JNIEnv* env, jclass,
                                                                                                   jlong owner) {
    return tavimero::guarded<jstring>(nullptr, [&] { return tavimero::pickFolder(env, owner); });
}
