/*
 * Shows one modal error dialog with the title as its headline and the message as secondary text,
 * blocking in gtk_dialog_run until it is dismissed.
 */
#include "host/gtk/alert.h"

#include <gtk/gtk.h>

namespace vornex {

int run_alert_mode(const char* title, const char* message) {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return 0;
}

}  // namespace vornex
