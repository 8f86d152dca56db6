/* Types a key combination into kwin through its fake-input protocol, for tests on a
 * private kwin (KWIN_WAYLAND_NO_PERMISSION_CHECKS=1): kwin 5.27 offers no virtual
 * keyboard, so wtype cannot reach it.
 *
 * Usage: kwin_fake_keys CODE...   Linux key codes (29 left Ctrl, 56 left Alt, 110
 * Insert, 67..68 F9..F10, 87..88 F11..F12), pressed in order and let go in reverse.
 * Exits 0 once kwin has taken them, 1 when it offers no fake input. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CODE...\n", argv[0]);
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!fake_input) {
    fprintf(stderr, "kwin_fake_keys: the compositor offers no fake input\n");
    wl_display_disconnect(display);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "tarnwick tests", "typing hot keys");
  for (int i = 1; i < argc; ++i)
    org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10), 1);
  for (int i = argc - 1; i >= 1; --i)
    org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10), 0);
  const int ok = wl_display_roundtrip(display) >= 0;
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return ok ? 0 : 1;
}
