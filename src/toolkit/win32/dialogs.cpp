#include "toolkit/win32/dialogs.h"

#include "core/failure.h"
#include "platform/windows_text.h"

namespace tolvane::toolkit::win32 {

namespace {

using platform::windows_text::narrow;
using platform::windows_text::widen;

// Shows the dialog and reads the one item chosen.
std::optional<std::string> show(HWND owner, const ComPtr<IFileDialog>& dialog, ComPtr<IFileDialog>& showing) {
    showing = dialog;
    const HRESULT shown = dialog->Show(owner);
    showing.reset();
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(shown)) throw Failure("A janela de escolha não pôde ser aberta.");
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put())) || !item) return std::nullopt;
    CoText path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return std::nullopt;
    return narrow(path.get());
}

template <typename Dialog>
ComPtr<IFileDialog> make_dialog(const CLSID& type, const IID& id) {
    ComPtr<Dialog> dialog;
    if (FAILED(CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(dialog.put()))) ||
        !dialog) {
        throw Failure("A janela de escolha não pôde ser aberta.");
    }
    return dialog.template as<IFileDialog>(IID_IFileDialog);
}

}  // namespace

std::optional<std::string> choose_folder(HWND owner, const std::string& title, ComPtr<IFileDialog>& showing) {
    const ComPtr<IFileDialog> dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog, IID_IFileOpenDialog);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());
    return show(owner, dialog, showing);
}

std::optional<std::string> choose_save_file(HWND owner, const std::string& title, const std::string& default_name,
                                            const FileFilter& filter, ComPtr<IFileDialog>& showing) {
    const ComPtr<IFileDialog> dialog = make_dialog<IFileSaveDialog>(CLSID_FileSaveDialog, IID_IFileSaveDialog);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());
    const std::wstring description = widen(filter.description + " (" + filter.pattern + ")");
    const std::wstring pattern = widen(filter.pattern);
    const COMDLG_FILTERSPEC types[] = {{description.c_str(), pattern.c_str()}};
    dialog->SetFileTypes(1, types);
    // "*.csv": a name typed without an extension gets this one.
    const std::size_t dot = filter.pattern.rfind('.');
    if (dot != std::string::npos && filter.pattern.find_first_of("*?", dot) == std::string::npos) {
        dialog->SetDefaultExtension(widen(filter.pattern.substr(dot + 1)).c_str());
    }
    dialog->SetFileName(widen(default_name).c_str());
    return show(owner, dialog, showing);
}

}  // namespace tolvane::toolkit::win32
