// The document-start script that gives the top frame its window.__VORA_HOST__ (docs/bridge.md).
#include "host/core/app.h"

namespace host {

namespace {

// Installs nothing outside the top frame, on a second run, or without the `vora` message handler.
// Each message gets KEY and travels as JSON text; the reply is parsed as JSON, and failures reject
// with a string. listen stores its handler before sending, so an event dispatched before the reply
// is not lost, and removes it again if the request fails. dispatch walks a copy of the listeners,
// so handlers may add or remove some, and rethrows a handler's error from a timer so the remaining
// handlers still run.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__VORA_HOST__")) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vora;
  if (!channel) return;
  const KEY = "@KEY@";
  const listeners = new Map();
  let nextId = 1;
  const send = (message) => {
    let text;
    try {
      message.key = KEY;
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject("invalid invoke");
    }
    return channel.postMessage(text).then(JSON.parse, (error) => {
      throw String(error && error.message ? error.message : error);
    });
  };
  const isPlainObject = (value) =>
    value !== null && typeof value === "object" && !Array.isArray(value);
  const invoke = (cmd, args) => {
    if (typeof cmd !== "string" || cmd === "") return Promise.reject("invalid invoke");
    if (args !== undefined && args !== null && !isPlainObject(args)) return Promise.reject("invalid invoke");
    return send({ kind: "invoke", cmd, args: args == null ? {} : args });
  };
  const listen = (event, handler) => {
    if (typeof event !== "string" || typeof handler !== "function")
      return Promise.reject("invalid invoke");
    const id = nextId++;
    listeners.set(id, { event, handler });
    return send({ kind: "listen", event, id }).then(() => {
      let done = false;
      return () => {
        if (done) return;
        done = true;
        listeners.delete(id);
        send({ kind: "unlisten", id }).catch(() => {});
      };
    }, (error) => {
      listeners.delete(id);
      throw error;
    });
  };
  const emit = (event, payload) => {
    if (typeof event !== "string") return Promise.reject("invalid invoke");
    return send({ kind: "emit", event, payload: payload === undefined ? null : payload }).then(() => undefined);
  };
  const dispatch = (event, payload) => {
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };
  Object.defineProperty(window, "@DISPATCH@", { value: dispatch, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__VORA_HOST__", {
    value: Object.freeze({ version: 1, invoke, listen, emit }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();)JS";

// The search resumes after the inserted text, so a `to` containing `from` is not expanded again.
// `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string App::bridge_script() const {
  std::string script(kBridgeScript);
  // Both values land unescaped inside double-quoted script strings, so neither may contain a
  // quote, backslash or line break.
  replace_all(script, "@KEY@", m_invoke_key);
  replace_all(script, "@DISPATCH@", m_dispatch_function);
  // Extra scripts follow the bridge, so they can use the object it defines, and are added after
  // the replacements, so placeholder text in them stays untouched. The newline keeps a trailing
  // line comment from swallowing the next script.
  for (const auto& extra : m_document_scripts) script += "\n" + extra;
  return script;
}

}  // namespace host
