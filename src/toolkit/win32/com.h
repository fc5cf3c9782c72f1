#pragma once
// The little of COM the toolkit needs: an owning pointer, and a handler object made from a lambda
// for WebView2's one-method callback interfaces (Invoke), counted as COM expects.
#include <windows.h>

#include <atomic>
#include <utility>

namespace tolvane::toolkit::win32 {

// Owns one reference; `put()` hands out the slot a COM call fills (the old reference let go first).
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ComPtr(T* object) : _object(object) {
        if (_object != nullptr) _object->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other._object) {}
    ComPtr(ComPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts a reference the caller already holds (a `new` handler starts at one).
    static ComPtr adopt(T* object) {
        ComPtr owned;
        owned._object = object;
        return owned;
    }

    void reset() {
        if (T* going = std::exchange(_object, nullptr)) going->Release();
    }
    T** put() {
        reset();
        return &_object;
    }
    T* get() const { return _object; }
    T* operator->() const { return _object; }
    explicit operator bool() const { return _object != nullptr; }

    // The same object through another of its interfaces; empty when it has none.
    template <typename U>
    ComPtr<U> as(const IID& id) const {
        ComPtr<U> other;
        if (_object != nullptr) _object->QueryInterface(id, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* _object = nullptr;
};

namespace detail {

template <typename Method>
struct InvokeOf;
template <typename Class, typename... Arguments>
struct InvokeOf<HRESULT (Class::*)(Arguments...)> {
    template <typename Function>
    class Handler final : public Class {
    public:
        Handler(const IID& id, Function function) : _id(id), _function(std::move(function)) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
            if (object == nullptr) return E_POINTER;
            if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, _id)) {
                *object = static_cast<Class*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++_count; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG left = --_count;
            if (left == 0) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
            // An exception must not cross into the engine's code.
            try {
                return _function(arguments...);
            } catch (...) {
                return E_FAIL;
            }
        }

    private:
        const IID _id;
        Function _function;
        std::atomic<ULONG> _count{1};
    };
};

}  // namespace detail

// A handler of the callback interface `Interface` (identified by `id`) that runs `function` with
// Invoke's arguments and returns its HRESULT.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(const IID& id, Function function) {
    using Handler = typename detail::InvokeOf<decltype(&Interface::Invoke)>::template Handler<Function>;
    return ComPtr<Interface>::adopt(new Handler(id, std::move(function)));
}

// A text the engine allocated, freed with CoTaskMemFree.
class CoText {
public:
    CoText() = default;
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    ~CoText() { CoTaskMemFree(_text); }
    LPWSTR* put() {
        CoTaskMemFree(_text);
        _text = nullptr;
        return &_text;
    }
    const wchar_t* get() const { return _text != nullptr ? _text : L""; }

private:
    LPWSTR _text = nullptr;
};

}  // namespace tolvane::toolkit::win32
