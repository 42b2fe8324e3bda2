// The page-to-native bridge of the desktop window, without the window: the message format
// and the checks on its arguments, so they can be tested on their own.
//
// The page calls window.nuvra.pick_save_path(name) and window.nuvra.open_external_url(url);
// an injected script turns each call into one message, the JSON text
// {"method": "...", "args": [...]}, and parses the JSON text that comes back. JSON text is
// sent rather than script objects because objects lose their key order on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace nuvra {

inline constexpr const char* BRIDGE_HANDLER_NAME = "nuvra";
inline constexpr const char* DEFAULT_SAVE_NAME = "nuvra-backup.json";

struct BridgeCall {
  std::string method;
  Json argument;  // the first argument; null when none was given
};

// The call in a message; nullopt when the message is not such a JSON object.
std::optional<BridgeCall> parse_bridge_call(std::string_view message);

// Whether `value` may be handed to the system browser: text beginning with "http://" or
// "https://" followed by something, with no white space or control characters. Every other
// scheme (files, mail, script and application links) and every non-text value is refused.
bool is_openable_url(const Json& value);

// The name to fill in the save dialog: the file name part of a text argument, or
// DEFAULT_SAVE_NAME when the argument is missing, not text, or names nothing.
std::string save_dialog_name(const Json& value);

// The script the window injects at document start (top frame, own origin only); it defines
// window.nuvra over window.webkit.messageHandlers.nuvra.
std::string bridge_script();

}  // namespace nuvra
