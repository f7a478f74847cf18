/*
 * Makes blocking D-Bus calls to a tray item and unpacks the answers. ItemProperty and ReadMenu go
 * through CallItem, which reports a failed call as a test failure, so they only pass on null or an
 * empty list. A GVariant returned from here belongs to the caller, who unrefs it.
 */
#include "sni_host.h"

#include <gtest/gtest.h>

namespace vantrel::testing {

GVariant* CallItem(GDBusConnection* connection, const std::string& service, const char* path,
                   const char* interface, const char* method, GVariant* parameters,
                   int timeout_ms) {
  GError* error = nullptr;
  // A floating parameters value is consumed by the call, so callers pass g_variant_new(...) and
  // don't unref it.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, service.c_str(), path, interface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return reply;
}

GVariant* ItemProperty(GDBusConnection* connection, const std::string& service, const char* name,
                       int timeout_ms) {
  GVariant* reply =
      CallItem(connection, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), timeout_ms);
  if (reply == nullptr) return nullptr;
  GVariant* boxed = nullptr;
  // Get wraps the value in a variant; boxed holds a reference of its own, so the reply can go
  // first.
  g_variant_get(reply, "(v)", &boxed);
  g_variant_unref(reply);
  return boxed;
}

std::vector<MenuEntry> ReadMenu(GDBusConnection* connection, const std::string& service,
                                int timeout_ms) {
  const char* no_properties[] = {nullptr};
  // Parent 0 is the root and depth -1 asks for the whole tree, of which the loop reads only the
  // root's direct children.
  GVariant* reply = CallItem(connection, service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii^as)", 0, -1, no_properties), timeout_ms);
  std::vector<MenuEntry> entries;
  if (reply == nullptr) return entries;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    // text points into props, so it is copied into the entry before props is released. A property
    // the item leaves out keeps the default of MenuEntry: no "enabled" means enabled.
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled;
    if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
    entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

}  // namespace vantrel::testing
