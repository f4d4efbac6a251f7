#pragma once
// Errors that travel out of an operation. An operation that fails raises an
// Exception; the one catch at each place where the toolkit calls a handler
// (see handler.h) shows it in the error box. No exception crosses Qt's event
// loop.

#include <exception>
#include <string>

namespace tavolin {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A failed file operation: the code of the I/O error table and its message.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The I/O error codes this program raises itself.
enum IoErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskFull = 101,
  kFileNotOpen = 103,
  kFileNotOpenForOutput = 105,
};

// "File not found", ..., or "I/O error N" for a code the table does not name.
std::string IoErrorMessage(int code);

// The I/O error code for a POSIX errno value.
int IoErrorCodeFromErrno(int err);

// Raises the I/O error for a POSIX errno value.
[[noreturn]] void RaiseOsError(int err);

}  // namespace tavolin
