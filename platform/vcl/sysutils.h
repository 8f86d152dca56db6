// The class library's exception classes and message formatting.
#pragma once

#include <exception>
#include <string>

namespace vcl {

// printf-style formatting of an exception message ("%d", "%s", ...).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class EListError : public Exception {
  using Exception::Exception;
};
class ERegistryException : public Exception {
  using Exception::Exception;
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};
class EFOpenError : public Exception {
  using Exception::Exception;
};
class EReadError : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};

// The text of the exception in flight, as the error box shows it before its full-stop
// rule: an Exception's message, a standard exception's what(), or a generic text.
std::string ExceptionMessage(const std::exception_ptr& error);

// Adds a full stop when the last character sorts after '.', as the error box does.
std::string WithFullStop(std::string message);

}  // namespace vcl
