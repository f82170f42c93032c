// Files dropped on the window: WebKit fetches the drag's data at its first motion; the paths
// are kept for that drag and reported to the page with the enter and drop events.
#include "host/gtk/gtk_host.h"

namespace vornex {

struct FileDropSignals {
    static void drag_data(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data,
                          guint, guint, gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_data(context, data);
    }
    static gboolean drag_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint,
                                gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_motion(context, x, y);
        return FALSE;
    }
    static void drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_leave(context);
    }
    static gboolean drag_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint,
                              gpointer self) {
        static_cast<GtkHost*>(self)->on_drag_drop(context, x, y);
        return FALSE;
    }
};

void GtkHost::connect_file_drop() {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(FileDropSignals::drag_data), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(FileDropSignals::drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(FileDropSignals::drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(FileDropSignals::drag_drop), this);
}

void GtkHost::on_drag_data(GdkDragContext* context, GtkSelectionData* data) {
    if (context == drag_context_ && drag_entered_) return;
    drag_context_ = context;
    drag_paths_.clear();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u)
            if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                drag_paths_.emplace_back(path);
                g_free(path);
            }
        g_strfreev(uris);
    }
}

void GtkHost::on_drag_motion(GdkDragContext* context, int x, int y) {
    drag_leave_pending_ = false;
    nlohmann::json position{{"x", x}, {"y", y}};
    if (context != drag_context_ || !drag_entered_) {
        // The data arrives after the first motion; report the enter once it is here.
        if (context != drag_context_) return;
        drag_entered_ = true;
        emit("vornex://drag-enter", {{"paths", drag_paths_}, {"position", position}});
        return;
    }
    emit("vornex://drag-over", {{"position", position}});
}

void GtkHost::on_drag_leave(GdkDragContext* context) {
    if (context != drag_context_) return;
    // GTK sends a leave right before every drop: wait to see whether a drop follows.
    drag_leave_pending_ = true;
    g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            if (host->drag_leave_pending_) {
                host->drag_leave_pending_ = false;
                if (host->drag_entered_) host->emit("vornex://drag-leave", nullptr);
                host->drag_context_ = nullptr;
                host->drag_entered_ = false;
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkHost::on_drag_drop(GdkDragContext* context, int x, int y) {
    drag_leave_pending_ = false;
    if (context != drag_context_) return;
    emit("vornex://drag-drop", {{"paths", drag_paths_}, {"position", {{"x", x}, {"y", y}}}});
    drag_context_ = nullptr;
    drag_entered_ = false;
    drag_paths_.clear();
}

}  // namespace vornex
