// The request line of a second start, and what the first copy acts on.

#include <gtest/gtest.h>

#include <string>

#include "core/instance/request.h"

namespace tavolin {
namespace {

using Kind = ActivationRequest::Kind;

// Each row hands CheckRequest all the bytes received so far. A beginning that more bytes could
// still turn into a request is incomplete; one that no further byte can mend is invalid at once,
// even without its newline, as "x" and `activate-x11 a"b` show.
TEST(RequestTest, WhatIsActedOnAndWhatIsDropped) {
  struct Case {
    // A std::string keeps its length, so the row with a zero byte inside the token reaches the
    // check with all 17 bytes instead of ending at the zero.
    std::string bytes;
    RequestState state;
    // These defaults describe the plain request, so rows that are not complete can leave both
    // fields out: they are not compared there.
    Kind kind = Kind::kPlain;
    std::string token = {};
  };
  // The limit itself passes and one more character is invalid, with or without the newline. The
  // longest line is then 17 characters of verb and blank, the token, and 1 for the newline.
  const std::string longest(kMaxTokenLength, 'a');
  const Case cases[] = {
      {"activate\n", RequestState::kComplete},
      {"activate-x11 host-12-tavolin_TIME345\n", RequestState::kComplete, Kind::kStartupId,
       "host-12-tavolin_TIME345"},
      {"activate-wayland 3a33:7e/e3+d=a@d;9,1.5_e\n", RequestState::kComplete,
       Kind::kActivationToken, "3a33:7e/e3+d=a@d;9,1.5_e"},
      {"activate-wayland " + longest + "\n", RequestState::kComplete, Kind::kActivationToken,
       longest},
      // Still on the way.
      {"", RequestState::kIncomplete},
      {"activat", RequestState::kIncomplete},
      {"activate", RequestState::kIncomplete},
      {"activate-", RequestState::kIncomplete},
      {"activate-x11 abc", RequestState::kIncomplete},
      // Never a request.
      {"activate-wayland " + longest + "a", RequestState::kInvalid},
      {"activate-wayland " + longest + "a\n", RequestState::kInvalid},
      {"activate\n\n", RequestState::kInvalid},
      {"activate\nactivate\n", RequestState::kInvalid},
      {"activate \n", RequestState::kInvalid},
      {"ACTIVATE\n", RequestState::kInvalid},
      {"activate\r\n", RequestState::kInvalid},
      {" activate\n", RequestState::kInvalid},
      {"activate-x11\n", RequestState::kInvalid},
      {"activate-x11 \n", RequestState::kInvalid},
      {"activate-x11 a b\n", RequestState::kInvalid},
      {"activate-x11 a\"b", RequestState::kInvalid},
      {"activate-x11 caf\xc3\xa9\n", RequestState::kInvalid},
      {std::string("activate-x11 a\0b\n", 17), RequestState::kInvalid},
      {"activate-mir token\n", RequestState::kInvalid},
      {"x", RequestState::kInvalid},
      {"\n", RequestState::kInvalid},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a complete "activate\n" has to reset both fields, to kPlain and an
    // empty token; values left from an earlier request would fail the comparisons below.
    ActivationRequest request{Kind::kStartupId, "left over"};
    EXPECT_EQ(CheckRequest(c.bytes, &request), c.state) << c.bytes;
    if (c.state != RequestState::kComplete) continue;
    EXPECT_EQ(request.kind, c.kind) << c.bytes;
    EXPECT_EQ(request.token, c.token) << c.bytes;
  }
  // The longest line there can be, the longest verb with the longest token:
  // the listener reads no further.
  EXPECT_EQ(std::string("activate-wayland " + longest + "\n").size(), kMaxRequestLength);
}

TEST(RequestTest, LinesOfTheSecondCopy) {
  EXPECT_EQ(RequestLine({}), "activate\n");
  EXPECT_EQ(RequestLine({Kind::kStartupId, "id_TIME1"}), "activate-x11 id_TIME1\n");
  EXPECT_EQ(RequestLine({Kind::kActivationToken, "t"}), "activate-wayland t\n");
  // A token that could not pass is not sent: the plain request still is.
  EXPECT_EQ(RequestLine({Kind::kStartupId, "with blank"}), "activate\n");
  EXPECT_EQ(RequestLine({Kind::kActivationToken, ""}), "activate\n");
  // One character over the limit drops the whole token; it is not shortened to fit.
  EXPECT_EQ(RequestLine({Kind::kActivationToken, std::string(kMaxTokenLength + 1, 'a')}),
            "activate\n");
  // What RequestLine writes must be read back by CheckRequest with the same kind and token, here
  // once for each kind, the last with a token of exactly the greatest length.
  for (const ActivationRequest& request :
       {ActivationRequest{}, ActivationRequest{Kind::kStartupId, "a-b_TIME9"},
        ActivationRequest{Kind::kActivationToken, std::string(kMaxTokenLength, 'z')}}) {
    ActivationRequest back;
    EXPECT_EQ(CheckRequest(RequestLine(request), &back), RequestState::kComplete);
    EXPECT_EQ(back.kind, request.kind);
    EXPECT_EQ(back.token, request.token);
  }
}

}  // namespace
}  // namespace tavolin
