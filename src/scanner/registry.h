#pragma once
// Read-only access to the Windows registry as discovery needs it, with no OS type in sight: the
// platform layer implements it over the Win32 registry, tests over a map. Every read says what
// happened, so that a missing value, a denied key and a value that is not text are never mistaken
// for an empty text.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::scanner {

enum class Hive { local_machine, current_user };

enum class RegistryOutcome {
    ok,
    missing,   // the key, the value or the subkey index does not exist
    denied,    // access is denied
    not_text,  // the value exists but is not a text (REG_SZ or REG_EXPAND_SZ), or not valid Unicode
    failed,    // any other failure the system reports
};

// What one registry read gave: a value, or the reason there is none.
template <typename T>
class RegistryResult {
public:
    RegistryResult(T value) : _outcome(RegistryOutcome::ok), _value(std::move(value)) {}
    RegistryResult(RegistryOutcome failure) : _outcome(failure) {
        if (failure == RegistryOutcome::ok) throw std::logic_error("a registry result without a value");
    }

    RegistryOutcome outcome() const { return _outcome; }
    bool ok() const { return _outcome == RegistryOutcome::ok; }
    // Only when ok(); otherwise std::bad_optional_access.
    const T& value() const& { return _value.value(); }
    T&& value() && { return std::move(_value).value(); }

private:
    RegistryOutcome _outcome;
    std::optional<T> _value;
};

// An open key. Closed when the object goes.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // The value `name` as text, as it stands: environment variables written in it stay unexpanded.
    virtual RegistryResult<std::string> text(std::string_view name) const = 0;
    virtual RegistryResult<std::size_t> subkey_count() const = 0;
    // The name of the subkey at `index`; an index past the end is `missing`.
    virtual RegistryResult<std::string> subkey_name(std::size_t index) const = 0;
};

class Registry {
public:
    virtual ~Registry() = default;

    // Opens `path` ("SOFTWARE\Maxis\The Sims 4") under `hive` read-only, in the registry view of a
    // 64-bit process; paths through "WOW6432Node" reach the 32-bit programs' entries explicitly.
    virtual RegistryResult<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path) const = 0;
};

}  // namespace tolvane::scanner
