// The window's two native abilities, reachable from the page as window.nuvra (see
// desktop_support/bridge_calls.h for the message format and the argument checks):
//   pick_save_path(default_name) -> the chosen path, or "" on cancel or any failure
//   open_external_url(url)       -> whether the system browser accepted an http(s) link
// Only the program's own page is answered: the script is injected into the top frame of
// pages from the own origin, and a message from any other page gets the failure value.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/json.h"

namespace nuvra {

// Asks the desktop's default handler for http/https links to open `url`, without a shell.
// False at once for anything is_openable_url refuses, and for any launch failure.
bool open_external_url(GtkWindow* window, const Json& url);

class NativeBridge {
 public:
  // `own_origin` is "http://127.0.0.1:PORT"; the window and view outlive the bridge.
  NativeBridge(GtkWindow* window, WebKitWebView* view, std::string own_origin);
  ~NativeBridge();
  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;

  // Registers the reply-capable message handler and the injected script on `manager`.
  void attach(WebKitUserContentManager* manager);

 private:
  class PendingReply;

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void pick_save_path(const Json& argument, PendingReply reply);
  bool from_own_page() const;

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string own_origin_;
  // The open save dialog and the page call waiting for it (one at a time; a second call
  // while it is open gets "").
  GtkFileChooserNative* dialog_ = nullptr;
  PendingReply* waiting_ = nullptr;
};

}  // namespace nuvra
