// Answers to calls from the page. WebKit hands the host a reply handle with each message and
// reads the reply value with its own JavaScript context, the one it made the message's value
// in; that context lives only while messages keep coming (WebKit drops it after some idle
// seconds). So a reply value is made in the message's own context and given while the message
// is being handled. A value from any other context (one made per reply, one kept by the host,
// or the message's own context kept past WebKit's drop of it) is read with the wrong JavaScript
// machine and corrupts the process's memory.
//
// A call that is answered later (a dialog, the print panel) is told so at once ("2" and an id);
// its answer reaches the page later as a script that settles that id.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/dispatch.h"

namespace vornex {

// Valid only while the message it answers is being handled.
class PageReply {
  public:
    PageReply(WebKitScriptMessageReply* reply, JSCValue* message)
        : reply_(reply), context_(jsc_value_get_context(message)) {}

    // "1" or "0" (success or error) and the value's JSON text; only the first answer counts.
    void send(const CommandReply& result);
    void send_value(const nlohmann::json& value);
    void send_error(std::string_view text);
    // The answer comes later through `settle_script` with this id.
    void send_later(long id);

  private:
    void send_text(const std::string& text);

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

// The script that gives the page the later answer of call `id`.
std::string settle_script(long id, const CommandReply& result);

// A reply handle kept unanswered; letting it go makes WebKit answer undefined.
struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const {
        webkit_script_message_reply_unref(reply);
    }
};
using HeldReply = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

}  // namespace vornex
