// The page's side of the host: the vornex:// scheme that serves the interface, the command
// bridge with its checks, later answers, and events to the page.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "app/startup_trace.h"
#include "host/asset_service.h"
#include "host/gtk/gtk_host.h"
#include "host/invoke_key.h"

namespace vornex {

// Static trampolines for WebKit's C callbacks. The user data is the GtkHost passed as this in
// register_page_scheme and connect_bridge.
struct BridgeSignals {
    static void scheme(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkHost*>(self)->serve_request(request);
    }
    static gboolean message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
        static_cast<GtkHost*>(self)->handle_message(value, reply);
        // Returning TRUE tells WebKit the message is handled here, which leaves the reply with the
        // host to answer now, later or never.
        return TRUE;
    }
};

void GtkHost::register_page_scheme(WebKitWebContext* web) {
    // The scheme name here is the one page_origin starts with, so is_local_origin accepts the
    // pages served through this handler.
    std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), BridgeSignals::scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkHost::connect_bridge(WebKitUserContentManager* content) {
    // The "::vornex" detail limits the signal to the handler name registered next. Connecting
    // first ensures no message arrives before the callback is in place.
    g_signal_connect(content, "script-message-with-reply-received::vornex",
                     G_CALLBACK(BridgeSignals::message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornex",
                                                                           nullptr);
}

void GtkHost::serve_request(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as "/", which resolves to the index page.
    auto asset = serve_asset(context_, path ? path : "/");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no interface file for %s",
                                    path ? path : "/");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body moves to the heap so GBytes can wrap it without a copy. The free function deletes
    // the vector when the last reference to the bytes is released.
    auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    startup_mark(fmt::format("served {}", path ? path : "/"));
    // The host's own references are released only after the request has been finished with the
    // response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkHost::handle_message(JSCValue* value, WebKitScriptMessageReply* handle) {
    PageReply reply(handle, value);
    auto drop = [&](std::string_view why) {
        std::fprintf(stderr, "dropped a page call: %.*s\n", static_cast<int>(why.size()),
                     why.data());
        // Never answered: the page's promise stays pending, as for a call that never arrived.
        // A reply let go is answered by WebKit, so the replies are held while their page lasts;
        // only the latest few, so a page that keeps sending cannot grow the host.
        dropped_calls_.emplace_back(webkit_script_message_reply_ref(handle));
        // Once more than 64 replies are held, each newly dropped call releases the oldest one.
        if (dropped_calls_.size() > 64) dropped_calls_.pop_front();
    };
    if (!jsc_value_is_string(value)) return drop("not a text message");
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(raw);
    g_free(raw);
    if (!message) return drop(message.error());
    // Every message, ready included, must carry this launch's key. A wrong key is dropped rather
    // than refused, so nothing is answered.
    if (!invoke_key_matches(options_.invoke_key, message->key))
        return drop(fmt::format("wrong invoke key for {}",
                                message->cmd.empty() ? message->kind : message->cmd));

    // ready marks the page as able to run scripts. It is answered first, then every event queued
    // before it is delivered in order.
    if (message->kind == "ready") {
        page_ready_ = true;
        startup_mark("page ready");
        reply.send_value(nullptr);
        flush_events();
        return;
    }
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // Calls are checked against the first configured window's label. The view's URI at this moment
    // decides local origin, and a view without a URI counts as foreign.
    RoutedCall call = route_command(context_, context_.config.windows.front().label, uri ? uri : "",
                                    message->cmd);
    switch (call.route) {
        case CallRoute::refused:
            return reply.send_error(call.error);
        case CallRoute::plugin: {
            static const nlohmann::json empty = nlohmann::json::object();
            // Plugin commands take JSON arguments only, so a bytes call passes the empty object
            // instead.
            const auto* args = std::get_if<nlohmann::json>(&message->args);
            return handle_plugin(call, args ? *args : empty, reply);
        }
        case CallRoute::program:
            break;
    }
    // A command answers at once, or later from the main loop (one that waits on the network):
    // the page is then told to wait and gets the answer by id.
    struct Call {
        PageReply* reply;  // while the message is being handled
        long later = 0;
    };
    // The shared state tells the sink whether it runs during the dispatcher call, where it answers
    // directly, or afterwards, where it settles by id. The lambda keeps the state alive beyond
    // this function.
    auto state = std::make_shared<Call>(Call{&reply});
    // A second sink call after an answer finds both reply and later cleared and does nothing,
    // because exchange zeroes the id.
    auto sink = [this, state](CommandReply result) {
        if (state->reply) {
            state->reply->send(result);
            state->reply = nullptr;
        } else if (state->later) {
            settle(std::exchange(state->later, 0), result);
        }
    };
    const bool known =
        options_.dispatcher && options_.dispatcher(call.command, message->args, *this, sink);
    // The sink has already answered during dispatch.
    if (!state->reply) return;
    // A known command that has not answered yet gets an id, and the page waits. An unknown name,
    // or the absence of a dispatcher, is answered as not found.
    if (known)
        state->later = answer_later(reply);
    else
        reply.send_error(command_not_found_text(message->cmd));
    // reply is a local about to go out of scope, so any later sink call must take the id path.
    state->reply = nullptr;
}

long GtkHost::answer_later(PageReply& reply) {
    // Ids only increase, so each waiting call in this host has its own.
    const long id = next_answer_id_++;
    reply.send_later(id);
    return id;
}

void GtkHost::settle(long id, const CommandReply& result) {
    // A page that has gone (or is being replaced) waits on nothing any more.
    if (!view_ || !page_ready_) return;
    std::string script = settle_script(id, result);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::emit(std::string_view event, const nlohmann::json& payload) {
    // Events are queued as JSON text and delivered only after the page has said ready, so none is
    // lost while a page loads, and their order is kept.
    pending_events_.emplace_back(std::string(event), json_text(payload));
    if (page_ready_) flush_events();
}

void GtkHost::flush_events() {
    // The loop stops when the page is not ready or there is no view, leaving the remaining events
    // queued for the next ready.
    while (page_ready_ && view_ && !pending_events_.empty()) {
        auto [event, payload] = std::move(pending_events_.front());
        pending_events_.pop_front();
        deliver(event, payload);
    }
}

void GtkHost::deliver(const std::string& event, const std::string& payload_json) {
    // The payload is already JSON text and is encoded again here, so the page receives it as a
    // string.
    std::string script = fmt::format("window.__vornexHostDeliver({}, {});", json_text(event),
                                     json_text(payload_json));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vornex
