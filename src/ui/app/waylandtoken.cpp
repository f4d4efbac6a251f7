/*
 * Gets a token over a short-lived Wayland connection in two waits: the first finds the activation
 * global, the second collects the token. Callbacks write into a State on the caller's stack while
 * DispatchUntil runs the event queue, so the proxies are destroyed and the connection closed
 * before that State goes away.
 */
#include "ui/app/waylandtoken.h"

#include <poll.h>
#include <wayland-client.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace tavolin {

namespace {

// Shared by both waits: if listing the globals takes 300 ms, about 700 ms remain for the token.
constexpr int kBudgetMs = 1000;

struct State {
  xdg_activation_v1* activation = nullptr;
  std::string token;
  bool done = false;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
  auto* state = static_cast<State*>(data);
  // Binds the first match only, at version 1, so a repeated announcement cannot replace the proxy
  // that is destroyed later.
  if (state->activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
    state->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Must exist although it does nothing, since libwayland aborts on an event whose listener entry is
// null.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnDone(void* data, xdg_activation_token_v1*, const char* token) {
  auto* state = static_cast<State*>(data);
  state->token = token != nullptr ? token : "";
  state->done = true;
}

const xdg_activation_token_v1_listener kTokenListener = {OnDone};

// Dispatches events until done() or the deadline; false on an error or time-out.
template <class Done>
bool DispatchUntil(wl_display* display, std::chrono::steady_clock::time_point end, Done done) {
  while (!done()) {
    // A nonzero result means events are already queued; they are dispatched first, or poll could
    // sleep while the answer waits in the queue. Once it returns 0, each path must either read or
    // cancel.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
      if (done()) return true;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    // Less than a whole millisecond left counts as 0 and ends the wait.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(display);
      return false;
    }
    if (wl_display_read_events(display) < 0) return false;
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

}  // namespace

std::string RequestWaylandActivationToken() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
  State state;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &state);
  // One round trip lists the globals.
  bool synced = false;
  wl_callback* sync = wl_display_sync(display);
  static const wl_callback_listener kSyncListener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(sync, &kSyncListener, &synced);
  // The result is not checked: without a bound global the token step is skipped, and after a
  // time-out the next wait has no time left to poll.
  DispatchUntil(display, end, [&synced] { return synced; });
  wl_callback_destroy(sync);

  if (state.activation != nullptr) {
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
    xdg_activation_token_v1_add_listener(token, &kTokenListener, &state);
    xdg_activation_token_v1_set_app_id(token, "tavolin");
    xdg_activation_token_v1_commit(token);
    DispatchUntil(display, end, [&state] { return state.done; });
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(state.activation);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // Still empty when no token arrived.
  return state.token;
}

}  // namespace tavolin
