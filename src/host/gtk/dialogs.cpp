// The dialogs offered to the page: open and save, message and confirmation. Each answers when
// the user has closed it, or as closed when the window goes first.
#include <cctype>
#include <filesystem>

#include "host/gtk/gtk_host.h"
#include "host/gtk/json_options.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

// "*.vrnx" written so that "Смета.VRNX" matches too.
std::string case_insensitive_pattern(std::string_view extension) {
    // For "vrnx" this builds "*.[vV][rR][nN][xX]". The wildcard characters *, ?, [ and ] are
    // bracketed so they match only themselves, and any other character is copied unchanged.
    std::string pattern = "*.";
    for (char c : extension) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace

void GtkHost::open_dialog(const nlohmann::json& options, FileDialogKind mode, PageReply& reply) {
    const bool save = mode == FileDialogKind::save;
    // Directory and multiple selection apply only to open dialogs; a save dialog ignores both
    // options.
    bool directory = !save && flag_or(options, "directory", false);
    bool multiple = !save && flag_or(options, "multiple", false);
    // The default titles and the button labels are Russian.
    std::string title = text_or(options, "title", save ? "Сохранить" : "Открыть");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        save ? "_Сохранить" : "_Открыть", "_Отмена");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(files, multiple);
    // In save mode, GTK asks before overwriting an existing file.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);

    if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
        // Each filter entry becomes one GTK filter. Extensions that are not strings are skipped,
        // and "*" stays a plain match-all pattern.
        for (const auto& f : *it) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_or(f, "name").c_str());
            if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
                for (const auto& e : *ext)
                    if (e.is_string())
                        gtk_file_filter_add_pattern(
                            filter, e == "*"
                                        ? "*"
                                        : case_insensitive_pattern(e.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(files, filter);  // takes the filter
        }
    }

    // An empty default path leaves the chooser at its own starting folder.
    std::string default_path = text_or(options, "defaultPath");
    if (!default_path.empty()) {
        fs::path path(default_path);
        std::error_code ec;
        // A directory opens the chooser there. Otherwise the parent folder is used when it exists,
        // a save dialog pre-fills the file name, and an open dialog preselects the file only if it
        // exists. Filesystem errors land in ec and count as false.
        if (fs::is_directory(path, ec)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec))
                gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
            if (save)
                gtk_file_chooser_set_current_name(files, path.filename().c_str());
            else if (fs::exists(path, ec))
                gtk_file_chooser_set_filename(files, path.c_str());
        }
    }

    // The page is told to wait before the dialog shows. The record is kept in dialogs_ so
    // close_dialogs can answer it if the host closes first.
    auto* pending = new PendingDialog{
        .id = answer_later(reply), .multiple = multiple, .host = this, .chooser = chooser};
    dialogs_.insert(pending);
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            auto* pending = static_cast<PendingDialog*>(data);
            nlohmann::json result;
            // On accept, every chosen path is copied into the list and freed. Multiple mode
            // answers the whole list and single mode its first path; cancel or close leaves result
            // null.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                nlohmann::json list = nlohmann::json::array();
                for (GSList* n = names; n; n = n->next) {
                    list.push_back(static_cast<char*>(n->data));
                    g_free(n->data);
                }
                g_slist_free(names);
                if (pending->multiple)
                    result = std::move(list);
                else if (!list.empty())
                    result = list.front();
            }
            // finish_dialog deletes pending, so nothing may use it after this call.
            pending->host->finish_dialog(pending, result);
        }),
        pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkHost::message_dialog(const nlohmann::json& args, MessageDialogKind mode, PageReply& reply) {
    const bool confirm = mode == MessageDialogKind::confirm;
    std::string text = text_or(args, "message");
    std::string title = text_or(args, "title", context_.config.product_name);
    std::string kind = text_or(args, "kind", "info");
    // A confirmation always shows a question. Otherwise kind selects warning or error, and any
    // other text gives info.
    GtkMessageType type = confirm             ? GTK_MESSAGE_QUESTION
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error"   ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(
        window_ ? GTK_WINDOW(window_) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (confirm) {
        // The buttons are No and Yes in Russian, with Yes as the default response.
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Нет", GTK_RESPONSE_NO, "Да", GTK_RESPONSE_YES,
                               nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "ОК", GTK_RESPONSE_OK);
    }
    // cancelled is the answer sent when the dialog goes unanswered: false for a confirmation, null
    // for a message.
    auto* pending = new PendingDialog{.id = answer_later(reply),
                                      .cancelled = confirm ? nlohmann::json(false) : nullptr,
                                      .host = this,
                                      .message = dialog};
    dialogs_.insert(pending);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                         auto* pending = static_cast<PendingDialog*>(data);
                         // A confirmation answers true only for Yes, and any other response, such
                         // as closing, gives false. A message dialog always answers null.
                         pending->host->finish_dialog(
                             pending, pending->cancelled.is_boolean()
                                          ? nlohmann::json(response == GTK_RESPONSE_YES)
                                          : nlohmann::json());
                     }),
                     pending);
    // Destroyed with the window before the user answered.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* pending = static_cast<PendingDialog*>(data);
                         pending->host->finish_dialog(pending, pending->cancelled);
                     }),
                     pending);
    gtk_widget_show(dialog);
}

void GtkHost::finish_dialog(PendingDialog* pending, const nlohmann::json& answer) {
    // Erasing the record first makes close_dialogs' loop shrink and keeps it from finishing this
    // record twice.
    dialogs_.erase(pending);
    // The answer is sent before the widgets are destroyed; settle does nothing when the page is
    // gone.
    settle(pending->id, {true, json_text(answer)});
    if (pending->chooser) {
        // Handlers are disconnected before destroying, so a message dialog's destroy signal cannot
        // call finish_dialog again on a record that is being deleted.
        g_signal_handlers_disconnect_by_data(pending->chooser, pending);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser));
        // After the chooser is destroyed, the host's reference from gtk_file_chooser_native_new is
        // released.
        g_object_unref(pending->chooser);
    }
    if (pending->message) {
        g_signal_handlers_disconnect_by_data(pending->message, pending);
        gtk_widget_destroy(pending->message);
    }
    delete pending;
}

// Each pass finishes and removes the first record, so the loop ends once every open dialog has
// been answered with its cancelled value.
void GtkHost::close_dialogs() {
    while (!dialogs_.empty()) finish_dialog(*dialogs_.begin(), (*dialogs_.begin())->cancelled);
}

}  // namespace vornex
