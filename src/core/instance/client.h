#pragma once
// The client of the one-copy rule: a second start connects to the first
// copy's socket, sends its request line and waits for the answer "ok".

#include <string>

#include "core/instance/request.h"
#include "core/instance/status.h"

namespace tavolin {

// What became of a request: taken by the running copy, lost because that
// copy was ending (its connection closed unanswered), or not answered in
// time (a copy that is stopped or hung).
enum class Delivery { kTaken = 0, kGone = 1, kNoAnswer = 2 };

// A connection to the socket at `path` (non-blocking, close-on-exec), or -1.
int ConnectTo(const std::string& path);

// Sends the request's line on the connection `fd` and waits for the answer,
// `budgetMs` at most for both. The caller closes `fd`.
Delivery Deliver(int fd, const ActivationRequest& request, int budgetMs);

// Sends the status request on the connection `fd` and reads the answer,
// `budgetMs` at most for both and kMaxStatusLength bytes at most. True with
// *status filled in for a whole answer; false for none in time, a closed
// connection or bytes that are no answer. The caller closes `fd`.
bool AskStatus(int fd, int budgetMs, InstanceStatus* status);

}  // namespace tavolin
