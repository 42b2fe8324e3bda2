#include "desktop/launcher.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/runtime.h"
#include "core/logging.h"
#include "desktop/native_bridge.h"
#include "desktop_support/health_wait.h"
#include "desktop_support/port_choice.h"
#include "desktop_support/version_sentinel.h"
#include "http/server.h"

namespace nuvra {

namespace {

auto log() { return logger("desktop"); }

constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 860;
constexpr int MINIMUM_WIDTH = 960;
constexpr int MINIMUM_HEIGHT = 640;
constexpr int SERVER_THREADS = 16;
// How long closing waits for the server thread (it may still be in the application's
// start-up) before the process ends without it.
constexpr std::chrono::seconds SERVER_STOP_LIMIT{20};
constexpr int MAXIMUM_PAGE_RELOADS = 3;

constexpr const char* STARTING_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Nuvra</title>
<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;
font-family:sans-serif;background:#f5f6f8;color:#4a5160}main{text-align:center}h1{font-weight:600;margin:0 0 .4em}</style>
</head><body><main><h1>Nuvra</h1><p>starting…</p></main></body></html>)HTML";

class Launcher {
 public:
  int run(int argc, char** argv);

 private:
  static void on_startup(GApplication*, gpointer self) { static_cast<Launcher*>(self)->start_server(); }
  static void on_activate(GApplication*, gpointer self) { static_cast<Launcher*>(self)->show_window(); }
  static void on_open(GApplication*, GFile**, gint, gchar*, gpointer self) {
    // A nuvra:// link only brings the window to the front; the link itself is not used.
    static_cast<Launcher*>(self)->show_window();
  }
  static gboolean on_stop_signal(gpointer self);
  static void on_quit_action(GSimpleAction*, GVariant*, gpointer self) { static_cast<Launcher*>(self)->close_window(); }
  static gboolean on_server_waited(gpointer self);
  static void on_window_destroyed(GtkWidget*, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);

  void start_server();
  void show_window();
  void create_window();
  WebKitWebContext* make_web_context();
  void load_front_end();
  void close_window();
  void stop_server();
  std::string own_origin() const { return std::string("http://") + LOOPBACK_HOST + ":" + std::to_string(port_); }

  GtkApplication* application_ = nullptr;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;  // destroyed before app_, which it serves
  int port_ = 0;
  bool bound_ = false;
  std::thread server_thread_;
  std::thread health_thread_;
  std::atomic<bool> stop_requested_{false};   // set when the window has closed
  std::atomic<bool> server_finished_{false};  // set by the server thread as it ends
  bool server_waited_ = false;                // the health wait has ended (main thread only)

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<NativeBridge> bridge_;
  int page_reloads_ = 0;
  bool start_failed_ = false;
};

// Runs only in the first instance: a second launch never gets here, so it never picks a
// port or starts a server.
void Launcher::start_server() {
  try {
    app_ = make_process_app();
  } catch (const std::exception& error) {
    // Nothing can run without its data folder; end with a failure instead of an empty window.
    log()->critical("Nuvra cannot start: {}", error.what());
    start_failed_ = true;
    return;
  }
  const fs::path& data_dir = app_->config().data_dir;
  port_ = choose_port(data_dir);
  refresh_version_sentinel(data_dir, APP_VERSION);

  server_ = std::make_unique<HttpServer>(*app_, ServerOptions{SERVER_THREADS, executable_dir()});
  try {
    port_ = server_->bind(port_);  // 0 (no port found at all) lets the system pick one here
    bound_ = true;
  } catch (const std::exception& error) {
    // Something took the port after it was found free; the window will find nothing there.
    log()->error("the server cannot start: {}", error.what());
  }
  server_thread_ = std::thread([this] {
    if (bound_) {
      app_->start();
      if (!stop_requested_) server_->run();
    }
    server_finished_ = true;
  });
  health_thread_ = std::thread([this] {
    if (!wait_for_health(port_, {}, &stop_requested_) && !stop_requested_) {
      log()->warn("the server did not answer /api/health in time; opening the page anyway");
    }
    g_idle_add(on_server_waited, this);
  });
  log()->info("Nuvra {} on {}", APP_VERSION, own_origin());

  g_unix_signal_add(SIGTERM, on_stop_signal, this);
  g_unix_signal_add(SIGINT, on_stop_signal, this);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application_, "app.quit", quit_keys);
}

gboolean Launcher::on_server_waited(gpointer self) {
  auto* launcher = static_cast<Launcher*>(self);
  launcher->server_waited_ = true;
  launcher->load_front_end();
  return G_SOURCE_REMOVE;
}

void Launcher::load_front_end() {
  if (!view_ || !server_waited_ || stop_requested_) return;
  webkit_web_view_load_uri(view_, (own_origin() + "/").c_str());
}

void Launcher::show_window() {
  if (window_) {
    log()->info("another launch asked for Nuvra; bringing the window to the front");
  } else {
    create_window();
  }
  if (window_) gtk_window_present(window_);
}

gboolean Launcher::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  // A crashed or out-of-memory page process leaves a blank window; start it again, a few
  // times at most so a page that always crashes does not spin. A termination the program
  // asked for is left alone.
  auto* launcher = static_cast<Launcher*>(self);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && launcher->page_reloads_ < MAXIMUM_PAGE_RELOADS) {
    ++launcher->page_reloads_;
    log()->warn("the page process ended unexpectedly; reloading");
    webkit_web_view_reload(view);
  }
  return FALSE;
}

WebKitWebContext* Launcher::make_web_context() {
  // Persistent storage in DATA_DIR/webview/: the page keeps its own state there (local
  // storage, indexed databases), so it must survive restarts and updates.
  fs::path storage = app_->config().data_dir / "webview";
  std::error_code error;
  fs::create_directories(storage, error);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", storage.c_str(), "base-cache-directory", (storage / "cache").c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (storage / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

void Launcher::create_window() {
  if (!app_) return;
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_title(window_, APP_TITLE);
  gtk_window_set_default_size(window_, WINDOW_WIDTH, WINDOW_HEIGHT);
  GdkGeometry minimum{};
  minimum.min_width = MINIMUM_WIDTH;
  minimum.min_height = MINIMUM_HEIGHT;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);

  WebKitWebContext* context = make_web_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  bridge_ = std::make_unique<NativeBridge>(window_, view_, own_origin());
  bridge_->attach(webkit_web_view_get_user_content_manager(view_));

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_html(view_, STARTING_PAGE, nullptr);
  load_front_end();
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void Launcher::on_window_destroyed(GtkWidget*, gpointer self) {
  auto* launcher = static_cast<Launcher*>(self);
  launcher->stop_requested_ = true;
  launcher->bridge_.reset();
  launcher->view_ = nullptr;
  launcher->window_ = nullptr;
}

// The window's close button, Ctrl+Q and SIGTERM/SIGINT all close the window the same way;
// the application then ends because its last window is gone.
void Launcher::close_window() {
  if (window_) {
    gtk_window_close(window_);
  } else {
    g_application_quit(G_APPLICATION(application_));
  }
}

gboolean Launcher::on_stop_signal(gpointer self) {
  log()->info("stop signal received; closing the window");
  static_cast<Launcher*>(self)->close_window();
  return G_SOURCE_CONTINUE;
}

void Launcher::stop_server() {
  if (!app_) return;
  stop_requested_ = true;
  app_->request_stop();  // a worker may be waiting on a throttle or an upstream call
  if (health_thread_.joinable()) health_thread_.join();
  const auto deadline = std::chrono::steady_clock::now() + SERVER_STOP_LIMIT;
  bool stop_sent = false;
  while (!server_finished_ && std::chrono::steady_clock::now() < deadline) {
    // stop() acts only on a server that is listening; until then the thread sees
    // stop_requested_ itself and never starts listening.
    if (!stop_sent && server_->running()) {
      server_->stop();
      stop_sent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!server_finished_) {
    log()->error("the server did not stop within {} s; ending anyway", SERVER_STOP_LIMIT.count());
    std::fflush(nullptr);
    std::_Exit(0);
  }
  server_thread_.join();
  server_.reset();
  app_->stop();
  app_.reset();
  log()->info("server stopped");
}

int Launcher::run(int argc, char** argv) {
  g_set_prgname("nuvra");
  g_set_application_name(APP_TITLE);
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // Without a session bus there is no way to find a running instance; run on our own.
    g_error_free(error);
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }
  application_ = gtk_application_new(APPLICATION_ID, flags);
  g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application_, "open", G_CALLBACK(on_open), this);
  int status = g_application_run(G_APPLICATION(application_), argc, argv);
  stop_server();
  if (start_failed_ && status == 0) status = 1;
  g_object_unref(application_);
  if (bus) g_object_unref(bus);
  return status;
}

}  // namespace

int run_desktop(int argc, char** argv) {
  Launcher launcher;
  return launcher.run(argc, argv);
}

}  // namespace nuvra

// The entry point the program looks up after loading this module.
extern "C" __attribute__((visibility("default"))) int nuvra_run_desktop(int argc, char** argv) {
  return nuvra::run_desktop(argc, argv);
}
