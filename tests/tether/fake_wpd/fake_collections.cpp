// The value, key and PropVariant collections, as WPD's own PortableDeviceTypes documents
// them: a missing key is HRESULT_FROM_WIN32(ERROR_NOT_FOUND), a value of another type
// DISP_E_TYPEMISMATCH, every string, buffer and PROPVARIANT handed out is the caller's to
// free with the COM task allocator.
#include <functional>
#include <mutex>
#include <new>

#include "fake_com.h"

namespace tavimero::fakewpd {

namespace {

constexpr HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Keeps a failed allocation from leaving a COM method as a C++ exception: std::bad_alloc becomes
// E_OUTOFMEMORY, and a lock taken inside `f` is released by the unwinding first. Any other
// exception ends the process, because the function is noexcept.
template <typename F>
HRESULT guardedCall(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The list operations that the key and PropVariant collections share.
template <typename Item>
class LockedList {
public:
    // Returns a copy, so the caller can walk it without the lock and later changes to the list do
    // not reach it.
    std::vector<Item> items() {
        const std::lock_guard lock(mutex_);
        return items_;
    }
    HRESULT count(DWORD* count) {
        if (count == nullptr) return E_POINTER;
        const std::lock_guard lock(mutex_);
        *count = static_cast<DWORD>(items_.size());
        return S_OK;
    }
    // Gives the item at the index to `use`, under the lock.
    template <typename Use>
    HRESULT at(DWORD index, Use&& use) {
        const std::lock_guard lock(mutex_);
        // Valid indexes run from 0 to size - 1. With 3 items, 2 is the last and 3 is refused; an
        // empty list refuses even 0.
        if (index >= items_.size()) return E_INVALIDARG;
        // The item goes to `use` by reference and stays valid only while the lock is held. `use`
        // must not call this list again, since std::mutex is not recursive and the thread would
        // block itself.
        return use(items_[index]);
    }
    HRESULT add(Item item) {
        return guardedCall([&] {
            const std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
            return S_OK;
        });
    }
    HRESULT clear() {
        const std::lock_guard lock(mutex_);
        items_.clear();
        return S_OK;
    }
    HRESULT removeAt(DWORD index) {
        const std::lock_guard lock(mutex_);
        if (index >= items_.size()) return E_INVALIDARG;
        // The later items move down by one: after removing index 1 of three items, the former
        // index 2 is found at 1.
        items_.erase(items_.begin() + index);
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<Item> items_;
};

// A sequence of key and value pairs under one mutex, searched from the front by key and read in
// order by index. The typed setters go through set() and the typed getters through get(), so
// replacement, type checks and error codes are decided there once; GetValue and GetAt skip the
// type check because a PROPVARIANT can carry each type.
class FakeValues final : public ComObject<IPortableDeviceValues, &IID_IPortableDeviceValues> {
public:

    Values contents() {
        const std::lock_guard lock(mutex_);
        return values_;
    }
    // `visit` runs with the lock held, so it must not call back into this collection and must not
    // keep references to the values after it returns.
    template <typename Visit>
    void visit(Visit&& visit) {
        const std::lock_guard lock(mutex_);
        visit(values_);
    }
    // Replaces the whole contents and takes the entries as given: unlike set(), it does not look
    // for repeated keys.
    void assign(Values values) {
        const std::lock_guard lock(mutex_);
        values_ = std::move(values);
    }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        if (count == nullptr) return E_POINTER;
        const std::lock_guard lock(mutex_);
        *count = static_cast<DWORD>(values_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(const DWORD index, PROPERTYKEY* key, PROPVARIANT* value) override {
        const std::lock_guard lock(mutex_);
        if (index >= values_.size()) return E_INVALIDARG;
        // Either out-pointer may be null when the caller wants only the other half. The key is
        // written first, so it is filled in even if copying the value then fails.
        if (key != nullptr) *key = values_[index].first;
        return value == nullptr ? S_OK : handOutValue(values_[index].second, value);
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, const PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        // The PROPVARIANT is copied inside the callback and not before it, so a std::bad_alloc
        // from the copy is caught by guardedCall within set().
        return set(key, [&] { return Value(*value); });
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        const std::lock_guard lock(mutex_);
        const Value* found = find(values_, key);
        return found == nullptr ? notFound : handOutValue(*found, value);
    }
    HRESULT STDMETHODCALLTYPE SetStringValue(REFPROPERTYKEY key, LPCWSTR value) override {
        if (value == nullptr) return E_POINTER;
        return set(key, [&] { return Value::string(value); });
    }
    HRESULT STDMETHODCALLTYPE GetStringValue(REFPROPERTYKEY key, LPWSTR* value) override {
        // The copy is made while get() holds the lock, so another thread cannot replace or remove
        // the stored string halfway through. The null check on `value` is also left to get().
        return get(key, VT_LPWSTR, value, [&](const PROPVARIANT& v) { return handOutString(v.pwszVal, value); });
    }
    HRESULT STDMETHODCALLTYPE SetUnsignedIntegerValue(REFPROPERTYKEY key, const ULONG value) override {
        return set(key, [&] { return Value::ui4(value); });
    }
    HRESULT STDMETHODCALLTYPE GetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG* value) override {
        // The comma expression stores the number and then yields S_OK, which makes the lambda
        // return the HRESULT that get() passes on. The other scalar getters use the same form.
        return get(key, VT_UI4, value, [&](const PROPVARIANT& v) { return *value = v.ulVal, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetSignedIntegerValue(REFPROPERTYKEY key, const LONG value) override {
        return set(key, [&] { return Value::i4(value); });
    }
    HRESULT STDMETHODCALLTYPE GetSignedIntegerValue(REFPROPERTYKEY key, LONG* value) override {
        return get(key, VT_I4, value, [&](const PROPVARIANT& v) { return *value = v.lVal, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetUnsignedLargeIntegerValue(REFPROPERTYKEY key, const ULONGLONG value) override {
        return set(key, [&] { return Value::ui8(value); });
    }
    HRESULT STDMETHODCALLTYPE GetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG* value) override {
        return get(key, VT_UI8, value, [&](const PROPVARIANT& v) { return *value = v.uhVal.QuadPart, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetSignedLargeIntegerValue(REFPROPERTYKEY, const LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSignedLargeIntegerValue(REFPROPERTYKEY, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFloatValue(REFPROPERTYKEY, const FLOAT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFloatValue(REFPROPERTYKEY, FLOAT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetErrorValue(REFPROPERTYKEY key, const HRESULT value) override {
        return set(key, [&] { return Value::error(value); });
    }
    HRESULT STDMETHODCALLTYPE GetErrorValue(REFPROPERTYKEY key, HRESULT* value) override {
        // The stored error comes back through `value` and does not become the result of the call:
        // a stored E_ACCESSDENIED is read with S_OK as the return value.
        return get(key, VT_ERROR, value, [&](const PROPVARIANT& v) { return *value = v.scode, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetKeyValue(REFPROPERTYKEY, REFPROPERTYKEY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetKeyValue(REFPROPERTYKEY, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoolValue(REFPROPERTYKEY key, const BOOL value) override {
        // BOOL is an int, so each non-zero number counts as true; a caller passing 5 stores the
        // same value as one passing TRUE.
        return set(key, [&] { return Value::boolean(value != FALSE); });
    }
    HRESULT STDMETHODCALLTYPE GetBoolValue(REFPROPERTYKEY key, BOOL* value) override {
        // VARIANT_TRUE is -1 while TRUE is 1. Comparing with 0 gives the caller 1, so a test
        // against TRUE works.
        return get(key, VT_BOOL, value, [&](const PROPVARIANT& v) { return *value = v.boolVal != 0, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetIUnknownValue(REFPROPERTYKEY key, IUnknown* value) override {
        return set(key, [&] { return Value::unknown(value); });
    }
    HRESULT STDMETHODCALLTYPE GetIUnknownValue(REFPROPERTYKEY key, IUnknown** value) override {
        // A stored null pointer is a valid answer here, with S_OK and null, whereas getInterface()
        // answers E_NOINTERFACE for it. Otherwise the caller receives a reference of its own and
        // must release it.
        return get(key, VT_UNKNOWN, value, [&](const PROPVARIANT& v) {
            *value = v.punkVal;
            if (v.punkVal != nullptr) v.punkVal->AddRef();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE SetGuidValue(REFPROPERTYKEY key, REFGUID value) override {
        return set(key, [&] { return Value::guid(value); });
    }
    HRESULT STDMETHODCALLTYPE GetGuidValue(REFPROPERTYKEY key, GUID* value) override {
        return get(key, VT_CLSID, value, [&](const PROPVARIANT& v) { return *value = *v.puuid, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetBufferValue(REFPROPERTYKEY key, BYTE* value, DWORD size) override {
        if (value == nullptr) return E_POINTER;  // also for 0 bytes: the buffer must be valid
        return set(key, [&] { return Value::bytes(value, size); });
    }
    HRESULT STDMETHODCALLTYPE GetBufferValue(REFPROPERTYKEY key, BYTE** value, DWORD* size) override {
        // get() checks one out-pointer only, so the second one has to be checked before the call.
        if (size == nullptr) return E_POINTER;
        // The type is the two flags together and is compared as a whole, so a single VT_UI1 value
        // is a type mismatch here.
        return get(key, VT_VECTOR | VT_UI1, value, [&](const PROPVARIANT& v) {
            *value = detail::taskCopy(v.caub.pElems, v.caub.cElems);
            *size = v.caub.cElems;
            // This copy is made directly and not through handOutString or handOutValue, so it has
            // to be noted here for liveTaskMemBlocks to follow it.
            noteHandedOut(*value);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE SetIPortableDeviceValuesValue(REFPROPERTYKEY key, IPortableDeviceValues* value) override {
        // The interface is stored as a plain IUnknown, so its kind is not remembered. A key
        // collection read back with GetIPortableDeviceValuesValue therefore fails with
        // E_NOINTERFACE from its QueryInterface, not with DISP_E_TYPEMISMATCH.
        return set(key, [&] { return Value::unknown(value); });
    }
    HRESULT STDMETHODCALLTYPE GetIPortableDeviceValuesValue(REFPROPERTYKEY key, IPortableDeviceValues** value) override {
        return getInterface(key, IID_IPortableDeviceValues, value);
    }
    HRESULT STDMETHODCALLTYPE SetIPortableDevicePropVariantCollectionValue(
        REFPROPERTYKEY key, IPortableDevicePropVariantCollection* value) override {
        return set(key, [&] { return Value::unknown(value); });
    }
    HRESULT STDMETHODCALLTYPE GetIPortableDevicePropVariantCollectionValue(
        REFPROPERTYKEY key, IPortableDevicePropVariantCollection** value) override {
        return getInterface(key, IID_IPortableDevicePropVariantCollection, value);
    }
    HRESULT STDMETHODCALLTYPE SetIPortableDeviceKeyCollectionValue(REFPROPERTYKEY key,
                                                                   IPortableDeviceKeyCollection* value) override {
        return set(key, [&] { return Value::unknown(value); });
    }
    HRESULT STDMETHODCALLTYPE GetIPortableDeviceKeyCollectionValue(REFPROPERTYKEY key,
                                                                   IPortableDeviceKeyCollection** value) override {
        return getInterface(key, IID_IPortableDeviceKeyCollection, value);
    }
    HRESULT STDMETHODCALLTYPE SetIPortableDeviceValuesCollectionValue(REFPROPERTYKEY,
                                                                      IPortableDeviceValuesCollection*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIPortableDeviceValuesCollectionValue(REFPROPERTYKEY,
                                                                      IPortableDeviceValuesCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveValue(REFPROPERTYKEY key) override {
        const std::lock_guard lock(mutex_);
        for (auto it = values_.begin(); it != values_.end(); ++it)
            if (sameKey(it->first, key)) {
                // Erasing invalidates the iterator, so the method must return at once instead of
                // continuing the loop. Entries behind this one move down by one index.
                values_.erase(it);
                return S_OK;
            }
        return notFound;
    }
    HRESULT STDMETHODCALLTYPE CopyValuesFromPropertyStore(IPropertyStore*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyValuesToPropertyStore(IPropertyStore*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override {
        const std::lock_guard lock(mutex_);
        values_.clear();
        return S_OK;
    }

private:
    // A value set again keeps its place.
    template <typename Make>
    HRESULT set(REFPROPERTYKEY key, Make&& make) {
        // The value is built before the lock is taken, so converting or copying the input does not
        // hold up other threads. If building it throws, the entry stored earlier is still
        // untouched.
        return guardedCall([&] {
            Value value = make();
            const std::lock_guard lock(mutex_);
            for (auto& [k, v] : values_)
                if (sameKey(k, key)) {
                    v = std::move(value);
                    return S_OK;
                }
            // Only a key that was not found reaches this line, so the count grows by one for a new
            // key and stays the same for a replaced one.
            values_.emplace_back(key, std::move(value));
            return S_OK;
        });
    }

    // Checks in a fixed order: null pointer, missing key, wrong type, and only then `read`, so
    // `*out` is left alone by the first three. Types must match exactly, without conversion: a
    // number stored by SetUnsignedIntegerValue and read by GetSignedIntegerValue gives
    // DISP_E_TYPEMISMATCH. `read` runs under the lock, which keeps the pointers inside the
    // PROPVARIANT valid while it copies them.
    template <typename T, typename Read>
    HRESULT get(REFPROPERTYKEY key, VARTYPE type, T* out, Read&& read) {
        if (out == nullptr) return E_POINTER;
        return guardedCall([&] {
            const std::lock_guard lock(mutex_);
            const Value* found = find(values_, key);
            if (found == nullptr) return notFound;
            if (found->type() != type) return DISP_E_TYPEMISMATCH;
            return read(found->get());
        });
    }

    // Reads a stored IUnknown and asks it for the wanted interface. The reference added by
    // QueryInterface belongs to the caller.
    template <typename I>
    HRESULT getInterface(REFPROPERTYKEY key, REFIID iid, I** out) {
        return get(key, VT_UNKNOWN, out, [&](const PROPVARIANT& v) {
            // The setters accept null, so an entry can exist without an object. The pointer is
            // cleared here because no QueryInterface call will do it.
            if (v.punkVal == nullptr) return *out = nullptr, E_NOINTERFACE;
            return v.punkVal->QueryInterface(iid, reinterpret_cast<void**>(out));
        });
    }

    // Guards values_. Code running under it must not call another locking method of the same
    // object.
    std::mutex mutex_;
    // The order is visible to callers through GetAt, so it must stay the order in which keys were
    // first set.
    Values values_;
};

// Adds the null checks and leaves locking and index checks to LockedList. Keys are not compared on
// Add: the same key added twice counts as 2.
class FakeKeyCollection final : public ComObject<IPortableDeviceKeyCollection, &IID_IPortableDeviceKeyCollection> {
public:
    std::vector<PROPERTYKEY> keys() { return keys_.items(); }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override { return keys_.count(count); }
    HRESULT STDMETHODCALLTYPE GetAt(const DWORD index, PROPERTYKEY* key) override {
        if (key == nullptr) return E_POINTER;
        return keys_.at(index, [&](const PROPERTYKEY& found) { return *key = found, S_OK; });
    }
    HRESULT STDMETHODCALLTYPE Add(REFPROPERTYKEY key) override { return keys_.add(key); }
    HRESULT STDMETHODCALLTYPE Clear() override { return keys_.clear(); }
    HRESULT STDMETHODCALLTYPE RemoveAt(const DWORD index) override { return keys_.removeAt(index); }

private:
    LockedList<PROPERTYKEY> keys_;
};

// Each element keeps its own type, so one collection can mix numbers and strings; no common type
// is tracked.
class FakePropVariantCollection final
    : public ComObject<IPortableDevicePropVariantCollection, &IID_IPortableDevicePropVariantCollection> {
public:
    std::vector<Value> elements() { return elements_.items(); }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override { return elements_.count(count); }
    HRESULT STDMETHODCALLTYPE GetAt(const DWORD index, PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        return elements_.at(index, [&](const Value& found) { return handOutValue(found, value); });
    }
    HRESULT STDMETHODCALLTYPE Add(const PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        // The Value is constructed before LockedList::add is entered, outside that method's own
        // guard, so this call needs a second one.
        return guardedCall([&] { return elements_.add(Value(*value)); });
    }
    HRESULT STDMETHODCALLTYPE GetType(VARTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ChangeType(const VARTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return elements_.clear(); }
    HRESULT STDMETHODCALLTYPE RemoveAt(const DWORD index) override { return elements_.removeAt(index); }

private:
    LockedList<Value> elements_;
};

template <typename Object>
HRESULT make(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // A new object starts with one reference, held by this function.
    auto* made = new (std::nothrow) Object();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(riid, object);
    // Gives up the construction reference. On success the count has gone 1, 2, 1 and the caller
    // holds the last one; for an unknown interface it goes from 1 to 0 and the object deletes
    // itself.
    made->Release();
    return result;
}

}  // namespace

HRESULT newValues(REFIID riid, void** object) { return make<FakeValues>(riid, object); }
HRESULT newKeyCollection(REFIID riid, void** object) { return make<FakeKeyCollection>(riid, object); }
HRESULT newPropVariantCollection(REFIID riid, void** object) { return make<FakePropVariantCollection>(riid, object); }

// The caller owns the single reference the object is born with. Allocation uses the throwing new,
// so a caller behind a COM method has to catch std::bad_alloc, as FakeProperties::GetValues does.
IPortableDeviceValues* valuesOf(Values values) {
    auto* made = new FakeValues();
    made->assign(std::move(values));
    return made;
}

// An empty result can mean an empty collection, a null pointer or another implementation;
// visitContents tells the first from the other two.
Values contentsOf(IPortableDeviceValues* values) {
    // Each ComObject answers fakeSelfIid whatever its class, so this cast relies on FakeValues
    // being the only ComObject behind IPortableDeviceValues.
    FakeValues* fake = fakeObject<FakeValues>(values);
    if (fake == nullptr) return {};
    Values contents = fake->contents();
    // Balances the reference that fakeObject obtained through QueryInterface; without it the
    // object would outlive its last user and the reference count watched by the tests would stay
    // too high.
    fake->Release();
    return contents;
}

bool visitContents(IPortableDeviceValues* values, const std::function<void(const Values&)>& visit) {
    FakeValues* fake = fakeObject<FakeValues>(values);
    if (fake == nullptr) return false;
    // The callback must not use `values` itself, for instance by calling GetValue on it, because
    // the collection's lock is held until it returns.
    fake->visit(visit);
    fake->Release();
    return true;
}

// A null collection gives an empty list. Repeated keys are kept, in the order they were added.
std::vector<PROPERTYKEY> keysOf(IPortableDeviceKeyCollection* keys) {
    FakeKeyCollection* fake = fakeObject<FakeKeyCollection>(keys);
    if (fake == nullptr) return {};
    std::vector<PROPERTYKEY> contents = fake->keys();
    fake->Release();
    return contents;
}

// The elements are copies, so they can be read after the collection has been changed, cleared or
// released.
std::vector<Value> elementsOf(IPortableDevicePropVariantCollection* collection) {
    FakePropVariantCollection* fake = fakeObject<FakePropVariantCollection>(collection);
    if (fake == nullptr) return {};
    std::vector<Value> contents = fake->elements();
    fake->Release();
    return contents;
}

}  // namespace tavimero::fakewpd
