#include "core/instance/request.h"

#include <algorithm>

namespace tavolin {

namespace {

constexpr std::string_view kPlainVerb = "activate";
constexpr std::string_view kStartupIdVerb = "activate-x11 ";
constexpr std::string_view kActivationTokenVerb = "activate-wayland ";

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.:+/=@;,").find(c) != std::string_view::npos;
}

}  // namespace

bool IsTokenText(std::string_view token) {
  return !token.empty() && token.size() <= kMaxTokenLength &&
         std::all_of(token.begin(), token.end(), IsTokenChar);
}

std::string RequestLine(const ActivationRequest& request) {
  if (request.kind != ActivationRequest::Kind::kPlain && IsTokenText(request.token)) {
    const std::string_view verb =
        request.kind == ActivationRequest::Kind::kStartupId ? kStartupIdVerb : kActivationTokenVerb;
    return std::string(verb) + request.token + "\n";
  }
  return std::string(kPlainVerb) + "\n";
}

RequestState CheckRequest(std::string_view received, ActivationRequest* request) {
  const std::size_t end = received.find('\n');
  const std::string_view line = received.substr(0, end);
  if (end != std::string_view::npos && end + 1 != received.size()) return RequestState::kInvalid;
  const bool whole = end != std::string_view::npos;

  struct Form {
    std::string_view verb;
    ActivationRequest::Kind kind;
  };
  const Form forms[] = {{kStartupIdVerb, ActivationRequest::Kind::kStartupId},
                        {kActivationTokenVerb, ActivationRequest::Kind::kActivationToken}};
  bool possible = false;
  for (const Form& form : forms) {
    if (line.size() < form.verb.size()) {
      if (!whole && form.verb.substr(0, line.size()) == line) possible = true;
      continue;
    }
    if (line.substr(0, form.verb.size()) != form.verb) continue;
    const std::string_view token = line.substr(form.verb.size());
    if (!std::all_of(token.begin(), token.end(), IsTokenChar) || token.size() > kMaxTokenLength)
      return RequestState::kInvalid;
    if (!whole) return RequestState::kIncomplete;
    if (token.empty()) return RequestState::kInvalid;
    if (request != nullptr) *request = ActivationRequest{form.kind, std::string(token)};
    return RequestState::kComplete;
  }
  if (line == kPlainVerb && whole) {
    if (request != nullptr) *request = ActivationRequest{};
    return RequestState::kComplete;
  }
  if (!whole && kPlainVerb.substr(0, std::min(line.size(), kPlainVerb.size())) == line)
    possible = true;
  return possible ? RequestState::kIncomplete : RequestState::kInvalid;
}

}  // namespace tavolin
