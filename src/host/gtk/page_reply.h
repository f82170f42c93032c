// The answer to one call from the page. WebKit hands the host a reply handle with each message;
// the reply value must be a JavaScript value, and it is made in the JavaScript context of the
// message it answers (WebKit's own context for the page's messages). A context made for one
// reply and dropped at once would start and tear down a whole JavaScript virtual machine per
// call, which WebKit does not survive for long.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/dispatch.h"

namespace vornex {

class PageReply {
  public:
    PageReply() = default;
    // Takes references to both the reply handle and the message's context.
    PageReply(WebKitScriptMessageReply* reply, JSCValue* message);

    // Until answered: "1" or "0" (success or error) and the value's JSON text. Later calls do
    // nothing. Answering lets go of the handle and the context at once.
    void send(const CommandReply& result);
    void send_value(const nlohmann::json& value);
    void send_error(std::string_view text);

    // Lets go without an answer; WebKit then resolves the page's promise with undefined.
    void release();

    bool pending() const { return reply_ != nullptr; }

  private:
    struct ReplyUnref {
        void operator()(WebKitScriptMessageReply* reply) const {
            webkit_script_message_reply_unref(reply);
        }
    };
    struct ObjectUnref {
        void operator()(JSCContext* context) const { g_object_unref(context); }
    };
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
    std::unique_ptr<JSCContext, ObjectUnref> context_;
};

}  // namespace vornex
