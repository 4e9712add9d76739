// The COM server: class objects for WPD's own class identifiers, and the registration that
// puts them in the test prefix's registry (ThreadingModel Both, as WPD registers them).
#include <string>

#include "fake_com.h"

namespace tavimero::fakewpd {

namespace {

using Create = HRESULT (*)(REFIID, void**);

struct FakeClass {
    const CLSID* clsid;
    const char* step;  // named "create:<class>" for failStep
    Create create;
};

const FakeClass classes[] = {
    {&CLSID_PortableDeviceManager, "create:Manager", newManager},
    {&CLSID_PortableDeviceFTM, "create:Device", newDevice},
    {&CLSID_PortableDeviceValues, "create:Values", newValues},
    {&CLSID_PortableDeviceKeyCollection, "create:Keys", newKeyCollection},
    {&CLSID_PortableDevicePropVariantCollection, "create:PropVariants", newPropVariantCollection},
};

// Static and uncounted: COM holds class objects as it pleases.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const FakeClass& made) : made_(made) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (const HRESULT failed = stepResult(made_.step); FAILED(failed)) return failed;
        return made_.create(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const FakeClass& made_;
};

ClassFactory factories[] = {ClassFactory(classes[0]), ClassFactory(classes[1]), ClassFactory(classes[2]),
                            ClassFactory(classes[3]), ClassFactory(classes[4])};

HMODULE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

std::wstring serverKey(const CLSID& clsid) {
    wchar_t text[39] = {};
    StringFromGUID2(clsid, text, 39);
    return std::wstring(L"CLSID\\") + text;
}

LSTATUS setText(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

}  // namespace tavimero::fakewpd

using namespace tavimero::fakewpd;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    setUpSceneOnce();
    for (std::size_t i = 0; i < std::size(classes); ++i)
        if (IsEqualCLSID(clsid, *classes[i].clsid)) return factories[i].QueryInterface(riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(thisModule(), path.data(), static_cast<DWORD>(path.size())));
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    for (const FakeClass& made : classes) {
        HKEY key = nullptr;
        const std::wstring name = serverKey(*made.clsid) + L"\\InprocServer32";
        LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                         nullptr);
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        status = setText(key, nullptr, path);
        if (status == ERROR_SUCCESS) status = setText(key, L"ThreadingModel", L"Both");
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    for (const FakeClass& made : classes) RegDeleteTreeW(HKEY_CLASSES_ROOT, serverKey(*made.clsid).c_str());
    return S_OK;
}
