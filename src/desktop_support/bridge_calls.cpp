/*
 * Reduces untrusted page text to values the window can act on. parse_bridge_call checks only the
 * shape of a message and passes the method name on as it came; the argument then goes through
 * is_openable_url or save_dialog_name, both of which accept any JSON value. bridge_script supplies
 * the page's half, building messages of the shape the parser accepts.
 */
#include "desktop_support/bridge_calls.h"

#include "core/text.h"

namespace nuvra {

std::optional<BridgeCall> parse_bridge_call(std::string_view message) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json* method = json_member(*parsed, "method");
  if (!method || !method->is_string()) return std::nullopt;
  BridgeCall call{method->get<std::string>(), nullptr};
  // Absent, non-array or empty args still make a valid call: the argument stays null, which the
  // checks below treat as not text.
  if (const Json* args = json_member(*parsed, "args"); args && args->is_array() && !args->empty()) {
    call.argument = args->front();
  }
  return call;
}

bool is_openable_url(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& url = value.get_ref<const std::string&>();
  std::size_t scheme_length = starts_with(url, "http://") ? 7 : starts_with(url, "https://") ? 8 : 0;
  if (scheme_length == 0 || url.size() == scheme_length) return false;
  // The unsigned type matters: as negative signed values, the bytes of non-ASCII characters would
  // pass for control characters.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return sanitize_utf8(url) == url;
}

std::string save_dialog_name(const Json& value) {
  if (!value.is_string()) return DEFAULT_SAVE_NAME;
  std::string name = sanitize_utf8(trim(value.get_ref<const std::string&>()));
  // A suggested name only: folders are the user's choice in the dialog.
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  std::string printable;
  for (unsigned char c : name) {
    if (c >= 0x20 && c != 0x7F) printable.push_back(static_cast<char>(c));
  }
  // Tested after the control bytes are gone, since dropping them can create a dot name:
  // "docs/.\x01." is cut to ".\x01.", becomes ".." and gives the default.
  if (printable.empty() || printable == "." || printable == "..") return DEFAULT_SAVE_NAME;
  return printable;
}

std::string bridge_script() {
  // Each method resolves with its documented fallback rather than rejecting, so the page
  // never sees the bridge throw.
  return R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.nuvra;
  if (!handler || window.nuvra) return;
  const call = async (method, args, fallback) => {
    try {
      const reply = await handler.postMessage(JSON.stringify({ method, args }));
      return typeof reply === "string" ? JSON.parse(reply) : fallback;
    } catch (error) {
      return fallback;
    }
  };
  const bridge = Object.freeze({
    pick_save_path: (default_name = "nuvra-backup.json") => call("pick_save_path", [default_name], ""),
    open_external_url: (url) => call("open_external_url", [url], false),
  });
  Object.defineProperty(window, "nuvra", { value: bridge, writable: false, configurable: false, enumerable: true });
})();
)JS";
}

}  // namespace nuvra
