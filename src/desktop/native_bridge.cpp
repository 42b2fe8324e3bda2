/*
 * Answers calls that the page makes through a WebKit script message handler: opening a link
 * outside the window or choosing a path in a native save dialog. attach() installs the handler and
 * the page script; each message then goes through handle(), which checks it and the page's address
 * before acting. Links are answered at once, while a dialog's answer comes later from
 * on_dialog_response(). Until then waiting_ holds the reply and dialog_ marks the dialog as open,
 * so the two are set and cleared together.
 */
#include "desktop/native_bridge.h"

#include "core/logging.h"
#include "core/text.h"
#include "desktop_support/bridge_calls.h"
#include "desktop_support/port_choice.h"

namespace nuvra {

namespace {

auto log() { return logger("desktop"); }

constexpr const char* SAVE_DIALOG_TITLE = "Nuvra — บันทึกไฟล์";

// Strings allocated by GLib must go back through g_free, not delete.
struct GFreeDeleter {
  void operator()(void* pointer) const { g_free(pointer); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

}  // namespace

// A reply the page is waiting for, with the script context its value must be made in.
class NativeBridge::PendingReply {
 public:
  // Takes its own references, because the reply may be sent long after the signal handler that
  // delivered it has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // The source is emptied so that its destructor does not release the same references again.
  PendingReply(PendingReply&& other) noexcept : reply_(other.reply_), context_(other.context_) {
    other.reply_ = nullptr;
    other.context_ = nullptr;
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    if (context_) g_object_unref(context_);
  }

  // Resolves the page's promise with the JSON text of `value` (once).
  void send(const Json& value) {
    // A null reply_ means the answer was already sent or moved away, so a further call does
    // nothing.
    if (!reply_) return;
    // The page receives a string holding JSON, not a ready value: an empty path arrives as two
    // quote characters.
    JSCValue* result = jsc_value_new_string(context_, dump_json(value).c_str());
    webkit_script_message_reply_return_value(reply_, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

bool open_external_url(GtkWindow* window, const Json& url) {
  if (!is_openable_url(url)) return false;
  // get_ref throws if the value is not a string, so is_openable_url must have refused other types
  // before this line.
  const std::string& text = url.get_ref<const std::string&>();
  GError* error = nullptr;
  // GIO starts the handler registered for the scheme with the URL as one argument; no
  // shell is involved, so nothing in the URL is interpreted.
  gboolean launched = gtk_show_uri_on_window(window, text.c_str(), GDK_CURRENT_TIME, &error);
  if (!launched) {
    log()->warn("could not open a link in the browser: {}", error ? error->message : "unknown failure");
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

NativeBridge::NativeBridge(GtkWindow* window, WebKitWebView* view, std::string own_origin)
    : window_(window), view_(view), own_origin_(std::move(own_origin)) {}

NativeBridge::~NativeBridge() {
  if (dialog_) {
    // Disconnecting comes first so that no response can reach on_dialog_response with a bridge
    // that is being destroyed.
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
    g_object_unref(dialog_);
  }
  delete waiting_;
}

void NativeBridge::attach(WebKitUserContentManager* manager) {
  std::string handler = BRIDGE_HANDLER_NAME;
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
  // The part after "::" limits the signal to this handler's name, so it must match the name
  // registered above.
  g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), this);
  // Content patterns name the host without the port; the handler checks the port itself.
  std::string own_pages = "http://" + std::string(LOOPBACK_HOST) + "/*";
  const char* allow_list[] = {own_pages.c_str(), nullptr};
  std::string source = bridge_script();
  // The script goes into the top frame alone, not into embedded frames, and runs before the page's
  // own scripts, which can then use it from their start.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean NativeBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<NativeBridge*>(self)->handle(value, reply);
  // TRUE tells WebKit that the message is taken care of, even when the reply follows later.
  return TRUE;
}

bool NativeBridge::from_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // The slash ends the port number: without it, an origin on port 80 would also match a page on
  // port 8000. The address is null while nothing has been loaded.
  return uri && starts_with(uri, own_origin_ + "/");
}

void NativeBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  PendingReply pending(reply, jsc_value_get_context(value));
  std::optional<BridgeCall> call;
  if (jsc_value_is_string(value)) {
    GText text(jsc_value_to_string(value));
    if (text) call = parse_bridge_call(text.get());
  }
  // Malformed calls and calls from other pages get null, as unknown methods do below, so the
  // page's promise still settles.
  if (!call || !from_own_page()) {
    pending.send(nullptr);
    return;
  }
  if (call->method == "open_external_url") {
    pending.send(open_external_url(window_, call->argument));
  } else if (call->method == "pick_save_path") {
    pick_save_path(call->argument, std::move(pending));
  } else {
    pending.send(nullptr);
  }
}

void NativeBridge::pick_save_path(const Json& argument, PendingReply reply) {
  // One dialog at a time: a second request gets the same empty path as a cancelled one, and the
  // first reply in waiting_ is not overwritten.
  if (dialog_) {
    reply.send("");
    return;
  }
  dialog_ = gtk_file_chooser_native_new(SAVE_DIALOG_TITLE, window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  if (!dialog_) {
    reply.send("");
    return;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, save_dialog_name(argument).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
  // The bridge owns this object until on_dialog_response or the destructor deletes it. It must be
  // in place before the dialog is shown, since the response handler reads it.
  waiting_ = new PendingReply(std::move(reply));
  g_signal_connect(dialog_, "response", G_CALLBACK(on_dialog_response), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void NativeBridge::on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* bridge = static_cast<NativeBridge*>(self);
  std::string chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GText path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // The file name is null when the choice has no local path; chosen then stays empty, as after a
    // cancel.
    if (path) chosen = path.get();
  }
  // Ownership is taken back and both fields are cleared before the answer goes out, so the bridge
  // is ready for another dialog.
  std::unique_ptr<PendingReply> waiting(bridge->waiting_);
  bridge->waiting_ = nullptr;
  bridge->dialog_ = nullptr;
  if (waiting) waiting->send(chosen);
  // Drops the reference that creating the dialog gave the bridge; dialog_ is already null, so the
  // destructor will not release it again.
  g_object_unref(dialog);
}

}  // namespace nuvra
