/*
 * Asks a file manager on the session bus to show one file, over a connection opened for this call
 * alone. The steps are: resolve the session bus address, connect, confirm that the FileManager1
 * name has an owner or can be activated, then send ShowItems with no reply expected and flush. A
 * failure up to and including the name check yields kNoFileManager. Failures after it return the
 * GLib error text.
 */
#include "platform/file_manager.h"

#include <gio/gio.h>

#include <memory>

namespace pindor::platform {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectDeleter>;

std::string take_message(GError* error) {
  // Takes ownership of `error` and frees it; a null error gives a fixed text.
  std::string message = error ? error->message : "unknown D-Bus error";
  if (error) g_error_free(error);
  return message;
}

// Whether a file manager owns the name now or the bus can start one for it.
bool bus_knows_name(GDBusConnection* bus) {
  GError* error = nullptr;
  // Each bus call here waits at most 2000 ms, and a failed call counts as no file manager.
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kFileManagerName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (owner == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean has_owner = FALSE;
  g_variant_get(owner, "(b)", &has_owner);
  g_variant_unref(owner);
  if (has_owner) return true;

  // A name with no owner still counts when the bus lists it as activatable, since a message sent
  // to it makes the bus start the program.
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (names == nullptr) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  // The &s format borrows each string from the variant instead of copying it.
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (g_strcmp0(name, kFileManagerName) == 0) found = true;
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

}  // namespace

Result<ShowItemResult> show_item_in_file_manager(const std::string& path) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    g_clear_error(&error);
    return ShowItemResult::kNoFileManager;
  }
  // A private connection rather than the process-wide shared one, so concurrent calls share no
  // connection; MESSAGE_BUS_CONNECTION makes it register with the bus before use.
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (raw == nullptr) {
    g_clear_error(&error);
    return ShowItemResult::kNoFileManager;
  }
  ConnectionPtr bus(raw);
  // Keeps the connection closing from ending the process.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  if (!bus_knows_name(bus.get())) {
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return ShowItemResult::kNoFileManager;
  }

  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) return fail(take_message(error));
  const gchar* uris[] = {uri, nullptr};
  GDBusMessage* message =
      g_dbus_message_new_method_call(kFileManagerName, "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems");
  g_dbus_message_set_body(message, g_variant_new("(^ass)", uris, ""));
  // No reply is awaited, so a slow file manager never holds the caller.
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_free(uri);
  const gboolean sent = g_dbus_connection_send_message(
      bus.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &error);
  g_object_unref(message);
  if (!sent) return fail(take_message(error));
  // The message must leave before the private connection closes.
  if (!g_dbus_connection_flush_sync(bus.get(), nullptr, &error)) return fail(take_message(error));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return ShowItemResult::kSent;
}

}  // namespace pindor::platform
