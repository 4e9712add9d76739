// WindowsNative.pickFolder: the shell's folder picker, shown modally on the calling thread
// with the system's defaults (no title, start folder or filter of our own).
#include <jni.h>
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

#include "com_memory.h"
#include "com_apartment_join.h"
#include "guarded.h"
#include "jni_output.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

jstring pickFolder(JNIEnv* env, jlong owner) {
    // The dialog runs its modal loop in a single-threaded apartment; a thread that is in
    // the multithreaded one already stays there, and COM hosts the dialog for it.
    const ComApartmentJoin apartment(COINIT_APARTMENTTHREADED);
    // Released in the reverse order: the item, then the dialog; the apartment last.
    ComPtr<IFileOpenDialog> dialog;
    ComPtr<IShellItem> item;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.GetAddressOf()))))
        return nullptr;

    // Folders only, and only ones with a file-system path (no libraries or devices).
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);

    // Also fails when the user cancels.
    if (FAILED(dialog->Show(reinterpret_cast<HWND>(static_cast<std::intptr_t>(owner))))) return nullptr;
    if (FAILED(dialog->GetResult(item.GetAddressOf()))) return nullptr;
    std::wstring folder;
    {
        // The system's copy goes before the Java string is made.
        TaskMemSlot<wchar_t> path;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.out))) return nullptr;
        folder = path.get();
    }
    return newString(env, folder);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_pickFolder(JNIEnv* env, jclass,
                                                                                                   jlong owner) {
    return tavimero::guarded<jstring>(nullptr, [&] { return tavimero::pickFolder(env, owner); });
}
