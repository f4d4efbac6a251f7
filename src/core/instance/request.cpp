#include "core/instance/request.h"

#include <algorithm>
#include <iterator>

namespace tavolin {

namespace {

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.:+/=@;,").find(c) != std::string_view::npos;
}

const RequestForm& FormOf(ActivationRequest::Kind kind) {
  for (const RequestForm& form : kRequestForms) {
    if (form.kind == kind) return form;
  }
  return kRequestForms[0];
}

// The form with a token whose verb begins `line`, if any.
const RequestForm* TokenFormOf(std::string_view line) {
  for (const RequestForm& form : kRequestForms) {
    if (form.token && line.starts_with(form.verb)) return &form;
  }
  return nullptr;
}

// Whether `text` can still become a token: plain characters, not too many.
bool MayBeginToken(std::string_view text) {
  return text.size() <= kMaxTokenLength && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// A line whose end has not come: incomplete while more bytes can still make
// it a request.
RequestState CheckUnfinishedLine(std::string_view line) {
  if (const RequestForm* form = TokenFormOf(line)) {
    return MayBeginToken(line.substr(form->verb.size())) ? RequestState::kIncomplete
                                                         : RequestState::kInvalid;
  }
  const bool beginsAVerb =
      std::any_of(std::begin(kRequestForms), std::end(kRequestForms),
                  [line](const RequestForm& f) { return f.verb.starts_with(line); });
  return beginsAVerb ? RequestState::kIncomplete : RequestState::kInvalid;
}

// A whole line, without its end.
RequestState CheckLine(std::string_view line, ActivationRequest* request) {
  ActivationRequest found;
  if (line != FormOf(ActivationRequest::Kind::kPlain).verb) {
    const RequestForm* form = TokenFormOf(line);
    if (form == nullptr) return RequestState::kInvalid;
    const std::string_view token = line.substr(form->verb.size());
    if (!IsTokenText(token)) return RequestState::kInvalid;
    found = {form->kind, std::string(token)};
  }
  if (request != nullptr) *request = std::move(found);
  return RequestState::kComplete;
}

}  // namespace

bool IsTokenText(std::string_view token) { return !token.empty() && MayBeginToken(token); }

std::string RequestLine(const ActivationRequest& request) {
  // A token that could not pass is left out: the plain request still goes.
  const bool withToken =
      request.kind != ActivationRequest::Kind::kPlain && IsTokenText(request.token);
  if (!withToken) return std::string(FormOf(ActivationRequest::Kind::kPlain).verb) + "\n";
  return std::string(FormOf(request.kind).verb) + request.token + "\n";
}

RequestState CheckRequest(std::string_view received, ActivationRequest* request) {
  const std::size_t end = received.find('\n');
  if (end == std::string_view::npos) return CheckUnfinishedLine(received);
  // One line, and nothing after it.
  if (end + 1 != received.size()) return RequestState::kInvalid;
  return CheckLine(received.substr(0, end), request);
}

RequestState CheckStatusRequest(std::string_view received) {
  if (received == kStatusRequest) return RequestState::kComplete;
  return kStatusRequest.starts_with(received) && received.size() < kStatusRequest.size()
             ? RequestState::kIncomplete
             : RequestState::kInvalid;
}

}  // namespace tavolin
