#pragma once
// The one-copy rule's request: the one line a second start sends to the
// first copy, and the answer it gets. The first copy acts on nothing but
// that line: a known verb and at most one token of bounded length and plain
// characters. Besides it, tavolin-check may send the status request, which
// the first copy answers and which changes nothing.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin {

// What a second start asks of the first copy.
struct ActivationRequest {
  enum class Kind { kPlain = 0, kStartupId = 1, kActivationToken = 2 };
  Kind kind = Kind::kPlain;
  // The X11 startup notification id or the Wayland xdg-activation token.
  std::string token;
};

// The request line: "activate\n", "activate-x11 ID\n" or
// "activate-wayland TOKEN\n", each kind's verb, then its token when it has
// one. A token is 1 to kMaxTokenLength characters of [A-Za-z0-9] and
// "-_.:+/=@;,".
struct RequestForm {
  ActivationRequest::Kind kind;
  std::string_view verb;  // ends in the blank before the token, where there is one
  bool token;
};
inline constexpr RequestForm kRequestForms[] = {
    {ActivationRequest::Kind::kPlain, "activate", false},
    {ActivationRequest::Kind::kStartupId, "activate-x11 ", true},
    {ActivationRequest::Kind::kActivationToken, "activate-wayland ", true},
};
inline constexpr std::size_t kMaxTokenLength = 200;

// The length of the longest verb.
constexpr std::size_t LongestVerb() {
  std::size_t longest = 0;
  for (const RequestForm& form : kRequestForms) longest = std::max(longest, form.verb.size());
  return longest;
}
// The longest request line: the longest verb, the longest token, the end.
inline constexpr std::size_t kMaxRequestLength = LongestVerb() + kMaxTokenLength + 1;
// The first copy's answer to a request it takes.
inline constexpr char kRequestTaken[] = "ok\n";

bool IsTokenText(std::string_view token);
// The line for a request; a token that is not plain text is left out.
std::string RequestLine(const ActivationRequest& request);

// Bytes received so far: kIncomplete while they may still become a request,
// kInvalid as soon as they cannot, kComplete with *request filled in for one
// whole line and nothing after it.
enum class RequestState { kIncomplete = 0, kInvalid = 1, kComplete = 2 };
RequestState CheckRequest(std::string_view received, ActivationRequest* request);

// The status request: "status\n", no token. The first copy answers it with
// its scheduler's state (core/instance/status.h) and changes nothing.
inline constexpr std::string_view kStatusRequest = "status\n";
// Bytes received so far, as for CheckRequest: the status line alone, and
// nothing after it.
RequestState CheckStatusRequest(std::string_view received);

}  // namespace tavolin
