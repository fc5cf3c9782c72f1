#pragma once
// The page bridge: the one object whose operations the page calls. It holds what lives as long as
// the program: the catalogue, the current result, the sound preference, the update channel and
// the UI temp folder. Every operation runs on a worker thread; several may run at once.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/last_check.h"
#include "core/json_file.h"
#include "core/shared_value.h"
#include "core/temp_folder.h"
#include "platform/platform.h"
#include "purchase/store_process.h"
#include "scanner/catalog.h"
#include "scanner/discover.h"
#include "toolkit/window.h"
#include "updater/updater.h"

namespace tolvane::app {

inline constexpr std::string_view store_settings_file_name = "lojas.json";
inline constexpr std::string_view ui_temp_prefix = "Tolvane-ui-";

inline constexpr std::string_view path_not_discovered_message =
    "Instalação não encontrada na busca atual. Use Selecionar instalação.";
inline constexpr std::string_view nothing_discovered_message =
    "Não encontramos o jogo automaticamente. Abra Mais opções e escolha Selecionar instalação.";
inline constexpr std::string_view nothing_to_export_message = "Faça uma verificação primeiro.";
inline constexpr std::string_view invalid_preference_message = "Preferência inválida.";

// How a store visit's watcher ended: the visit loaded, failed (the page told), took too long (the
// page told), or was closed or replaced by another before either.
enum class StoreWatchEnd { loaded, failed, timed_out, replaced };

// What the bridge needs from the running system; production() gives the real ones, tests their
// own folders and fakes.
struct ApiServices {
    std::filesystem::path base;         // the program folder
    std::filesystem::path data_folder;  // where the last check and the preferences live
    scanner::DiscoverySources discovery;
    std::function<void(const std::string& address)> open_address;  // the shell's default handler
    updater::UpdaterServices updater;
    purchase::StoreStarter start_store_process;  // starts a copy of the program with --loja ...
    std::chrono::milliseconds close_after_install{1000};
    std::chrono::milliseconds ui_timeout{15000};          // the longest wait for the UI thread
    std::chrono::milliseconds store_watch_interval{1000};  // between two looks at a store visit
    std::function<void(StoreWatchEnd)> store_watch_ended;   // told as each watcher returns, if set

    static ApiServices production();
};

class Api {
public:
    // Builds the update channel, reads the catalogue, creates the UI temp folder, restores the
    // last check and reads the preferences, in that order. Fails (and the program does not start)
    // when the channel, the catalogue or the temp folder cannot be had.
    explicit Api(ApiServices services);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Set by the entry once the main window exists, before the page can call anything.
    void set_window(std::shared_ptr<toolkit::Window> window) { _window = std::move(window); }

    // The operations the page can call. A JSON null stands for an argument the page left out.
    Json initialize();
    Json set_audio_muted(const Json& muted);
    Json scan_collection(const Json& manual, const Json& path);
    Json check_updates();
    Json download_update();
    Json update_progress();
    Json install_update();
    Json open_support();
    Json export_csv();
    Json close_store();
    Json open_store(const Json& code, const Json& shop);

    // Waits, up to `limit`, for the current visit's store browser process to end, as it does
    // by itself once its panel is gone; true when it has (or there is none). For the end of the
    // program, once the window and its panel are gone: on the UI thread too, since it takes no lock.
    bool wait_for_store_end(std::chrono::milliseconds limit) const;

    // The current result as one value: rows, path and check time always belong together.
    std::shared_ptr<const CheckResult> current_result() const { return _result.load(); }

    // The UI temp folder, which the entry removes itself when it ends the process without
    // destroying the bridge (whose destructor would wait for the store watchers).
    const std::filesystem::path& temp_folder() const { return _temp.path(); }

    // Runs `work` on the UI thread and gives its value; fails with "A janela não respondeu." when
    // the UI thread has not run it within the time-out. Never called on the UI thread.
    template <typename T>
    T _ui(std::function<T()> work, std::function<void(T&)> if_abandoned = nullptr);

private:
    void _restore();
    // The store watcher of one visit: follows its state file until it loads, fails or times out.
    void _watch(std::shared_ptr<const platform::ChildProcess> visit, std::filesystem::path state_file);
    StoreWatchEnd _follow(const std::shared_ptr<const platform::ChildProcess>& visit,
                          const std::filesystem::path& state_file);
    // Closes the visit only if it is still the current one, and tells whether it did.
    bool _close_visit(const std::shared_ptr<const platform::ChildProcess>& visit);
    void _start_thread(std::function<void()> work);
    // The artwork reference by code of every catalogue pack (the first record of a code wins).
    std::vector<std::pair<std::string, std::string>> _artwork_by_code() const;
    bool _save(const CheckResult& result);

    ApiServices _services;
    std::shared_ptr<toolkit::Window> _window;
    updater::Updater _updater;
    scanner::Catalog _catalog;
    SharedValue<CheckResult> _result;
    // Serialises opening and closing the store panel. Taken again by open_store through
    // close_store (hence re-entrant); held across waits for the UI thread, so never taken there.
    std::recursive_mutex _lock;
    std::shared_ptr<toolkit::Panel> _panel;                // guarded by _lock
    SharedValue<platform::ChildProcess> _process;          // the current visit, read without _lock
    TempFolder _temp;
    std::filesystem::path _cache;
    std::filesystem::path _settings;
    std::atomic<bool> _audio_muted{false};
    // Two checks finishing together must not interleave their writes of the record.
    std::mutex _save_lock;
    // Threads the bridge starts on its own (store watchers, the close after an installer started);
    // the program does not wait for them, but a bridge that is destroyed joins them. Those that
    // have ended are joined whenever another starts: a thread not joined keeps its stack.
    struct Background {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex _threads_lock;
    std::vector<Background> _threads;
};

}  // namespace tolvane::app
