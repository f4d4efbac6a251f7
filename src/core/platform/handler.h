#pragma once
// The catch at every place where the toolkit calls one of our handlers: an
// error escaping the handler is shown in the error box and the program runs
// on.

#include <exception>

#include "core/platform/dialogs.h"
#include "core/platform/errors.h"

namespace tavolin {

template <class Handler>
void RunHandler(Dialogs& dialogs, Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    try {
      dialogs.ShowError(e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace tavolin
