/*
 * The page's bridge to the native side, injected at document start into the top frame of every
 * page, before the interface's own script. It defines window.vornexHost:
 *
 *   invoke(cmd: string, args?: object | ArrayBuffer | ArrayBufferView): Promise<any>
 *     Calls a program command ("list_estimates", ...) or a host command ("plugin:dialog|open").
 *     Resolves with the reply's JSON value (objects keep the native key order); rejects with the
 *     error value, a string: the command's error text, "Command NAME not found" or
 *     "Command NAME not allowed by ACL". args defaults to {}.
 *
 *   listen(event: string, handler: (e: {event: string, id: number, payload: any}) => void)
 *     : Promise<() => void>
 *     Subscribes to an app-wide event from native code ("global-save", "global-open", ...);
 *     resolves to the function that ends the subscription.
 *
 *   emit(event: string, payload?: any): Promise<void>
 *     Sends an event to every page's listeners.
 *
 *   onDragDropEvent(handler: (e: DragDropEvent) => void): Promise<() => void>
 *     The window's file drag and drop, one of
 *       {type: "enter", paths: string[], position: {x, y}}
 *       {type: "over", position: {x, y}}
 *       {type: "drop", paths: string[], position: {x, y}}
 *       {type: "leave"}
 *     paths are full file paths; position is the pointer in the window, in logical pixels.
 *     Resolves to the function that ends the subscription.
 *
 *   dialog.open(options?: {filters?: {name: string, extensions: string[]}[], multiple?: boolean,
 *                          defaultPath?: string, directory?: boolean, title?: string})
 *     : Promise<string | string[] | null>      (null when cancelled; a list when multiple)
 *   dialog.save(options?: {filters?, defaultPath?: string, title?: string})
 *     : Promise<string | null>
 *   dialog.message(text: string, options?: {title?: string, kind?: "info"|"warning"|"error"})
 *     : Promise<void>                            (resolves when the dialog is closed)
 *   dialog.confirm(text: string, options?: {title?: string}): Promise<boolean>  (true for yes)
 *
 *   print(window?): Promise<void>               the page's print panel ("print": the print window's)
 *
 *   beforeClose(handler: (() => any) | null): void
 *     The work the page finishes before the window closes (Ctrl+Q, the window's close button):
 *     the host waits for the promise the handler returns (or its failure), for a few seconds at
 *     most, then closes. One handler; a later call replaces it, null removes it.
 *
 * window.alert(text) shows dialog.message and returns at once without waiting;
 * window.confirm(text) returns a Promise<boolean> (true only for yes): callers must await it.
 */
(function (invokeKey) {
  "use strict";
  // Only the interface's own pages get the bridge and the key (not a blank print window).
  if (window.vornexHost || location.protocol !== "vornex:") return;

  var channel = window.webkit.messageHandlers.vornex;
  var listeners = new Map();  // event name -> Map(id -> handler)
  var later = new Map();      // id of an answer that comes later -> its resolver
  var early = new Map();      // id -> answer that came before the call heard of it

  function post(message) {
    message.key = invokeKey;
    return channel.postMessage(JSON.stringify(message));
  }

  function invoke(cmd, args) {
    var message = { kind: "invoke", cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      var view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    var sent;
    try {
      sent = post(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return sent.then(answer);
  }

  // A reply is "1" or "0" (success or error) followed by the value's JSON text, or "2" and the
  // id under which the answer comes later (dialogs, the print panel).
  function answer(reply) {
    if (reply.charAt(0) === "2") {
      var id = Number(reply.slice(1));
      if (early.has(id)) {
        var text = early.get(id);
        early.delete(id);
        return answer(text);
      }
      return new Promise(function (resolve) { later.set(id, resolve); }).then(answer);
    }
    var value = JSON.parse(reply.slice(1));
    if (reply.charAt(0) === "1") return value;
    throw value;
  }

  function settle(id, reply) {
    var resolve = later.get(id);
    if (resolve) {
      later.delete(id);
      resolve(reply);
      return;
    }
    // Answers of calls from a page before a reload are never asked for; keep only a few.
    early.set(id, reply);
    if (early.size > 32) early.delete(early.keys().next().value);
  }

  function deliver(event, payloadJson) {
    var handlers = listeners.get(event);
    if (!handlers) return;
    var payload = JSON.parse(payloadJson);
    Array.from(handlers.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  function listen(event, handler) {
    event = String(event);
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      var done = false;
      return function unlisten() {
        if (done) return;
        done = true;
        var handlers = listeners.get(event);
        if (handlers) handlers.delete(id);
        invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  function onDragDropEvent(handler) {
    var kinds = [["vornex://drag-enter", "enter"], ["vornex://drag-over", "over"],
                 ["vornex://drag-drop", "drop"], ["vornex://drag-leave", "leave"]];
    return Promise.all(kinds.map(function (kind) {
      return listen(kind[0], function (e) {
        var p = e.payload || {};
        var out = { type: kind[1] };
        if (kind[1] === "enter" || kind[1] === "drop") out.paths = p.paths || [];
        if (kind[1] !== "leave") out.position = p.position || { x: 0, y: 0 };
        handler(out);
      });
    })).then(function (unlisteners) {
      return function () { unlisteners.forEach(function (u) { u(); }); };
    });
  }

  // The window hands the page keys and pointer presses in the order they were made: each waits
  // until the page has the ones of the other kind made before it. The page tells it of each one
  // it gets, first thing.
  var input = window.webkit.messageHandlers.vornexInput;
  function arrived(kind) {
    return function (e) {
      if (e.isTrusted && input) input.postMessage(kind);
    };
  }
  window.addEventListener("keydown", arrived("k"), true);
  window.addEventListener("keyup", arrived("k"), true);
  window.addEventListener("pointerdown", arrived("p"), true);
  window.addEventListener("pointerup", arrived("p"), true);

  var closing = null;  // the page's work before the window closes
  // Keys typed just before a close can still be on their way: the window hands them to the page
  // one at a time, each once the page has taken the one before, and the close request overtakes
  // them. The work waits until no key has come for a moment since it was asked for (two seconds
  // at most), so the last digit typed is in the fields it stores.
  var lastKeyAt = 0;
  function keyCame() { lastKeyAt = performance.now(); }
  // As a key arrives and once the page has handled it (however long that took).
  window.addEventListener("keydown", keyCame, true);
  window.addEventListener("input", keyCame);
  window.addEventListener("keyup", keyCame);
  function keysSettled() {
    var asked = performance.now();
    return new Promise(function (resolve) {
      (function check() {
        var now = performance.now();
        if (now - Math.max(lastKeyAt, asked) >= 150 || now - asked >= 2000) resolve();
        else setTimeout(check, 20);
      })();
    });
  }
  function beforeClose() {
    if (!closing) return Promise.resolve(true);
    var work = closing;
    return keysSettled()
      .then(function () { return work(); })
      .then(function () { return true; }, function (e) { console.error(e); return true; });
  }

  var dialog = {
    open: function (options) { return invoke("plugin:dialog|open", { options: options || {} }); },
    save: function (options) { return invoke("plugin:dialog|save", { options: options || {} }); },
    message: function (text, options) {
      var o = options || {};
      return invoke("plugin:dialog|message",
                    { message: String(text), title: o.title, kind: o.kind }).then(function () {});
    },
    confirm: function (text, options) {
      var o = options || {};
      return invoke("plugin:dialog|confirm", { message: String(text), title: o.title });
    },
  };

  var host = Object.freeze({
    invoke: invoke,
    listen: listen,
    emit: function (event, payload) {
      return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload })
        .then(function () {});
    },
    onDragDropEvent: onDragDropEvent,
    dialog: Object.freeze(dialog),
    // print("print"): the window the page opened to print generated HTML, not the page itself.
    print: function (window) {
      return invoke("plugin:webview|print", window ? { window: String(window) } : {}).then(function () {});
    },
    beforeClose: function (handler) {
      closing = typeof handler === "function" ? handler : null;
    },
  });

  Object.defineProperty(window, "vornexHost", { value: host, enumerable: true });
  Object.defineProperty(window, "__vornexHostDeliver", { value: deliver });
  Object.defineProperty(window, "__vornexHostSettle", { value: settle });
  Object.defineProperty(window, "__vornexHostBeforeClose", { value: beforeClose });

  window.alert = function (text) {
    dialog.message(text === undefined ? "" : String(text)).catch(function () {});
  };
  window.confirm = function (text) {
    return dialog.confirm(text === undefined ? "" : String(text)).then(Boolean, function () {
      return false;
    });
  };

  post({ kind: "ready" }).catch(function () {});
})
